// Fuzzes the audio reading path over arbitrary bytes: libsndfile's virtual I/O
// on a byte source, the block reader and the whole decoder behind it. Whatever
// the input: the only errors are the reader's and the decoder's own
// (EAudioReadError, ENoMorseError, with a message), never a crash, a read
// outside the input, a hang or memory that grows with a number in a header;
// and decoding twice gives the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "listen/audio_decode.h"
#include "listen/audio_reader.h"
#include "midifile/midi_reader.h"

namespace {

using namespace zandrel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "audio_reader_fuzzer: %s\n", what);
  std::abort();
}

// The text heard, or the error's message after "!".
std::string Hear(const uint8_t* data, std::size_t size) {
  TMemoryMidiBytes bytes(data, size);
  try {
    return DecodeMorseAudio(bytes, "input", {}).Text;
  } catch (const EAudioReadError& e) {
    if (std::string(e.what()).empty()) Fail("a read error without a message");
    return std::string("!") + e.what();
  } catch (const ENoMorseError& e) {
    if (std::string(e.what()).empty()) Fail("a no-Morse error without a message");
    return std::string("!") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string first = Hear(data, size);
  if (Hear(data, size) != first) Fail("two decodings of the same bytes differ");
  return 0;
}
