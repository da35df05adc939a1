// Fuzzes the track builder over arbitrary UTF-16 text and parameters.
//
// Each input is checked against a model written here from the rules of the
// walk, independently of the builder: the model predicts either the exact error
// (by type) or every event of the payload. The payload is parsed back by a
// small strict parser and must be a well-formed track whose events are exactly
// the model's. The streamed export must give the same file, or the same error
// with nothing written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "fileio/byte_stream.h"
#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/self_test.h"

namespace {

using namespace zandrel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "track_fuzzer: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The table, from the reference copy (not from BuildMorseMap).
const std::unordered_map<char16_t, std::string>& Table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char16_t, std::string>;
    for (const TMorsePair& p : Ref) t->emplace(p.Ch, p.Code);
    return t;
  }();
  return *table;
}

enum class EExpect { None, IntOverflow, Range, DivByZero };

struct TEvent {
  uint32_t delta;
  std::vector<uint8_t> bytes;  // status and data
  bool operator==(const TEvent&) const = default;
};

struct TModel {
  EExpect error = EExpect::None;
  std::vector<TEvent> events;
};

// What the builder must produce for these parameters and this text.
// The parameters as the fuzzer draws them, flat.
struct TParams {
  int32_t WPM = 18;
  int32_t PPQ = 480;
  int32_t BPM = 120;
  uint8_t MidiChannel = 0;
  uint8_t NoteNumber = 77;
  uint8_t Velocity = 100;
  int32_t ProgramChange = -1;
};

TMidiFileParams FileParams(const TParams& p) {
  return {{p.WPM, p.MidiChannel, p.NoteNumber, p.Velocity, p.ProgramChange}, p.PPQ, p.BPM};
}

TModel Predict(const std::u16string& text, const TParams& p) {
  TModel m;
  const int64_t ppqBpm = int64_t{p.PPQ} * p.BPM;
  if (ppqBpm > INT32_MAX || ppqBpm < INT32_MIN) return {EExpect::IntOverflow, {}};
  const long double dotMs = 1200.0 / static_cast<double>(p.WPM < 1 ? 1 : p.WPM);
  const double ticksPerMs = static_cast<double>(ppqBpm) / 60000.0;
  // x87 extended precision: one rounding of the product to 64 bits, then
  // llrint's ties-to-even.
  const int64_t r = std::llrint(dotMs * static_cast<long double>(ticksPerMs));
  const int64_t dot = r < 1 ? 1 : r;
  Check(dot <= 42949673, "model: dot too long");
  if (p.BPM == 0) return {EExpect::DivByZero, {}};
  const int32_t micro = 60000000 / p.BPM;
  if (micro <= 0 || micro > 0xFFFFFF) return {EExpect::Range, {}};

  m.events.push_back(
      {0,
       {0xFF, 0x51, 0x03, static_cast<uint8_t>(micro >> 16),
        static_cast<uint8_t>((micro >> 8) & 0xFF), static_cast<uint8_t>(micro & 0xFF)}});
  const uint8_t n = p.MidiChannel & 0x0F;
  if (p.ProgramChange >= 0)
    m.events.push_back(
        {0, {static_cast<uint8_t>(0xC0 | n), static_cast<uint8_t>(p.ProgramChange & 0x7F)}});

  int64_t pending = 0;
  bool afterChar = false;
  auto add = [&](int64_t units) {
    pending += units * dot;
    return pending <= INT32_MAX;
  };
  for (char16_t ch : text) {
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    const auto it = Table().find(ch);
    if (it == Table().end()) {
      if (!add(afterChar ? 4 : 7)) return {EExpect::IntOverflow, {}};
      afterChar = false;
      continue;
    }
    for (const char sym : it->second) {
      if (pending > MAX_VAR_LEN) return {EExpect::Range, {}};
      m.events.push_back({static_cast<uint32_t>(pending),
                          {static_cast<uint8_t>(0x90 | n), p.NoteNumber, p.Velocity}});
      pending = 0;
      m.events.push_back({static_cast<uint32_t>(sym == '.' ? dot : 3 * dot),
                          {static_cast<uint8_t>(0x80 | n), p.NoteNumber, 0x00}});
      if (!add(1)) return {EExpect::IntOverflow, {}};
    }
    if (!add(2)) return {EExpect::IntOverflow, {}};
    afterChar = true;
  }
  if (pending > MAX_VAR_LEN) return {EExpect::Range, {}};
  m.events.push_back({static_cast<uint32_t>(pending), {0xFF, 0x2F, 0x00}});
  return m;
}

// A strict reader of a track payload: every delta a canonical variable-length
// quantity of at most four bytes, every event with its own status byte, only
// the event kinds a Morse track may hold, End of Track last and nothing after.
std::vector<TEvent> ParseTrack(const uint8_t* p, std::size_t size) {
  std::vector<TEvent> out;
  std::size_t i = 0;
  auto need = [&](std::size_t k) { Check(size - i >= k, "parse: truncated event"); };
  for (;;) {
    Check(i < size, "parse: no End of Track");
    uint32_t delta = 0;
    int len = 0;
    for (;;) {
      need(1);
      const uint8_t b = p[i++];
      Check(!(len == 0 && b == 0x80), "parse: delta not in shortest form");
      delta = (delta << 7) | (b & 0x7F);
      ++len;
      if ((b & 0x80) == 0) break;
      Check(len < 4, "parse: delta longer than four bytes");
    }
    need(1);
    const uint8_t status = p[i];
    TEvent ev{delta, {}};
    std::size_t k = 0;
    if (status == 0xFF) {
      need(3);
      const uint8_t type = p[i + 1];
      const uint8_t mlen = p[i + 2];
      Check((type == 0x51 && mlen == 3) || (type == 0x2F && mlen == 0), "parse: bad meta event");
      k = 3 + mlen;
    } else if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80) {
      k = 3;
    } else if ((status & 0xF0) == 0xC0) {
      k = 2;
    } else {
      Fail("parse: unexpected status byte");
    }
    need(k);
    ev.bytes.assign(p + i, p + i + k);
    i += k;
    out.push_back(std::move(ev));
    if (status == 0xFF && p[i - k + 1] == 0x2F) break;
  }
  Check(i == size, "parse: bytes after End of Track");
  return out;
}

bool Matches(const std::exception& e, EExpect expect) {
  switch (expect) {
    case EExpect::IntOverflow:
      return typeid(e) == typeid(EIntOverflow);
    case EExpect::Range:
      return typeid(e) == typeid(ERangeError);
    case EExpect::DivByZero:
      return typeid(e) == typeid(EDivByZero);
    case EExpect::None:
      return false;
  }
  return false;
}

// A code unit from a small alphabet that reaches every class of the walk.
char16_t FromAlphabet(uint8_t b) {
  static const char16_t kAlphabet[] = {
      u' ',   u'E',   u'T',   u's',   u'o',   u'0',   u'.',   u'@',   u'\t', u'\n', u'+', 0x00A0,
      0x0401, 0x0415, 0x042F, 0x044F, 0xD83D, 0xDE00, 0xFFFF, 0x0000, u'Z',  u'a',  u'9', u')'};
  return kAlphabet[b % (sizeof kAlphabet / sizeof kAlphabet[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TParams p;
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  if (mode & 1) {
    // Anything the types allow.
    p.WPM = in.ConsumeIntegral<int32_t>();
    p.PPQ = in.ConsumeIntegral<int32_t>();
    p.BPM = in.ConsumeIntegral<int32_t>();
  } else {
    // Near the values callers pass, where whole texts are rendered.
    p.WPM = in.ConsumeIntegralInRange<int32_t>(-5, 100);
    p.PPQ = in.ConsumeIntegralInRange<int32_t>(0, 65535);
    p.BPM = in.ConsumeIntegralInRange<int32_t>(-10, 1000);
  }
  p.MidiChannel = in.ConsumeIntegral<uint8_t>();
  p.NoteNumber = in.ConsumeIntegral<uint8_t>();
  p.Velocity = in.ConsumeIntegral<uint8_t>();
  p.ProgramChange = in.ConsumeIntegralInRange<int32_t>(-2, 300);
  std::u16string text;
  const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
  if (mode & 2) {
    for (const uint8_t b : rest) text.push_back(FromAlphabet(b));
  } else {
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
      text.push_back(static_cast<char16_t>(rest[i] | (rest[i + 1] << 8)));
  }

  const TModel model = Predict(text, p);

  // The payload held in memory.
  try {
    const TByteArray track = BuildMorseTrackData(text, p.WPM, p.PPQ, p.BPM, p.MidiChannel,
                                                 p.NoteNumber, p.Velocity, p.ProgramChange);
    Check(model.error == EExpect::None, "builder succeeded where an error was due");
    Check(ParseTrack(track.data(), track.size()) == model.events,
          "payload differs from the walk of the text");

    // The streamed file: header, chunk head, the same payload.
    if (p.PPQ >= 0 && p.PPQ <= 65535) {
      TMemoryStream file;
      TStringTextSource source(text);
      StreamMorseMidi(file, source, FileParams(p));
      const auto& b = file.Data();
      Check(b.size() == 22 + track.size(), "streamed file has the wrong size");
      const uint8_t head[18] = {'M',
                                'T',
                                'h',
                                'd',
                                0,
                                0,
                                0,
                                6,
                                0,
                                0,
                                0,
                                1,
                                static_cast<uint8_t>(p.PPQ >> 8),
                                static_cast<uint8_t>(p.PPQ & 0xFF),
                                'M',
                                'T',
                                'r',
                                'k'};
      Check(std::equal(head, head + 18, b.begin()), "streamed file has a wrong header");
      const uint32_t len =
          (uint32_t{b[18]} << 24) | (uint32_t{b[19]} << 16) | (uint32_t{b[20]} << 8) | b[21];
      Check(len == track.size(), "streamed chunk length is wrong");
      Check(std::equal(track.begin(), track.end(), b.begin() + 22),
            "streamed payload differs from the built one");
    } else {
      // The header's division has 16 bits: the file export refuses such a PPQ.
      TMemoryStream file;
      TStringTextSource source(text);
      try {
        StreamMorseMidi(file, source, FileParams(p));
        Fail("streamed export took a PPQ outside 0..65535");
      } catch (const ERangeError&) {
        Check(file.Size() == 0, "streamed export wrote bytes before refusing the PPQ");
      }
    }
  } catch (const EZandrelError& e) {
    Check(Matches(e, model.error), "builder raised an error the model does not predict");
    Check(e.what()[0] != '\0', "error without a message");
    // The streamed export raises the same error before writing a byte.
    if (p.PPQ >= 0 && p.PPQ <= 65535) {
      TMemoryStream file;
      TStringTextSource source(text);
      try {
        StreamMorseMidi(file, source, FileParams(p));
        Fail("streamed export succeeded where the builder failed");
      } catch (const EZandrelError& e2) {
        Check(typeid(e2) == typeid(e), "streamed export raised another error");
        Check(file.Size() == 0, "streamed export wrote bytes before failing");
      }
    }
  }
  // Any other exception escapes, and libFuzzer reports it as a crash.
  return 0;
}
