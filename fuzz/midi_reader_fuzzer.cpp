// Fuzzes the strict MIDI file reader and the Morse decoder over arbitrary
// bytes. Whatever the input: the only errors are the reader's and the
// decoder's own (ESmfError, ENotMorseError, with a message), never a crash, a
// read outside the input, a hang or memory that grows with a length field;
// events come in time order; the merged reading (Next) gives the same events
// as the one-track fast path (ForEach); and decoding twice gives the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midifile/midi_reader.h"
#include "midifile/morse_decode.h"

namespace {

using namespace zandrel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "midi_reader_fuzzer: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

struct TSeen {
  uint64_t tick;
  int kind, channel, note, velocity;
  uint32_t tempo;
  bool operator==(const TSeen&) const = default;
};

// What an event says: the note fields of notes, the tempo of tempo events.
TSeen Of(const TMidiEvent& ev) {
  if (ev.Kind == TMidiEvent::TEMPO) return {ev.Tick, ev.Kind, 0, 0, 0, ev.Tempo};
  return {ev.Tick, ev.Kind, ev.Channel, ev.Note, ev.Velocity, 0};
}

// Events by ForEach and by Next, or the error's message.
std::string ReadAll(TMidiBytes& bytes, std::vector<TSeen>& fast, std::vector<TSeen>& merged) {
  try {
    TSmfReader reader(bytes);
    reader.ForEach([&fast](const TMidiEvent& ev) { fast.push_back(Of(ev)); });
    const uint64_t endFast = reader.EndTick();
    reader.Rewind();
    TMidiEvent ev;
    while (reader.Next(ev)) merged.push_back(Of(ev));
    if (reader.Header().Tracks == 1) Check(reader.EndTick() == endFast, "end ticks differ");
    return {};
  } catch (const ESmfError& e) {
    Check(*e.what() != '\0', "an error without a message");
    return e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TMemoryMidiBytes bytes(data, size);
  std::vector<TSeen> fast, merged;
  const std::string error = ReadAll(bytes, fast, merged);
  if (error.empty()) {
    Check(fast == merged, "ForEach and Next give different events");
    for (std::size_t i = 1; i < merged.size(); ++i)
      Check(merged[i - 1].tick <= merged[i].tick, "events out of time order");
  } else {
    // The same error when read again: the reader keeps no state between files.
    std::vector<TSeen> a, b;
    Check(ReadAll(bytes, a, b) == error, "a different error the second time");
  }

  std::string first, second;
  std::string firstError, secondError;
  for (int round = 0; round < 2; ++round) {
    std::string& text = round == 0 ? first : second;
    std::string& err = round == 0 ? firstError : secondError;
    try {
      DecodeMorseMidi(bytes, (size & 1) != 0, [&text](std::string_view p) { text += p; });
    } catch (const ESmfError& e) {
      err = e.what();
    } catch (const ENotMorseError& e) {
      err = e.what();
    }
  }
  Check(first == second && firstError == secondError, "decoding twice differs");
  if (!error.empty()) Check(!firstError.empty(), "the decoder read a file the reader refuses");
  return 0;
}
