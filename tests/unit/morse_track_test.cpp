// The Morse track and saving it: the worked examples byte for byte, the dot's
// rounding, the errors, and the atomic replace of the file.
#include "midifile/morse_track.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "morse/dot_ticks.h"
#include "midifile/midi_writer.h"
#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/text_walk.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

TByteArray Track(std::u16string_view text, int32_t wpm = 18, int32_t ppq = 480, int32_t bpm = 120,
                 uint8_t ch = 0, uint8_t note = 77, uint8_t vel = 100, int32_t prog = -1) {
  return BuildMorseTrackData(text, wpm, ppq, bpm, ch, note, vel, prog);
}

TByteArray Hex(const char* s) {
  TByteArray out;
  for (std::size_t i = 0; s[i];) {
    if (s[i] == ' ' || s[i] == '/') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(s + i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

TByteArray ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return TByteArray(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const TByteArray& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder per test, removed afterwards.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zandrel-save-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::size_t FilesIn(const fs::path& d) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(d), {}));
  }
  fs::path dir;
};

const char* kTempo = "00 FF 51 03 07 A1 20";

}  // namespace

TEST(MorseTrack, WorkedPayloads) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"E", "00 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
      {u"e", "00 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
      {u"E E", "00 90 4D 64 / 40 80 4D 00 / 83 40 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
      {u"E#E", "00 90 4D 64 / 40 80 4D 00 / 83 40 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
      {u"E  E", "00 90 4D 64 / 40 80 4D 00 / 87 00 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
      {u"E ", "00 90 4D 64 / 40 80 4D 00 / 83 40 FF 2F 00"},
      {u"", "00 FF 2F 00"},
      {u" ", "83 40 FF 2F 00"},
      {u"SOS",
       "00 90 4D 64 / 40 80 4D 00 / 40 90 4D 64 / 40 80 4D 00 / 40 90 4D 64 / 40 80 4D 00 / "
       "81 40 90 4D 64 / 81 40 80 4D 00 / 40 90 4D 64 / 81 40 80 4D 00 / 40 90 4D 64 / "
       "81 40 80 4D 00 / 81 40 90 4D 64 / 40 80 4D 00 / 40 90 4D 64 / 40 80 4D 00 / "
       "40 90 4D 64 / 40 80 4D 00 / 81 40 FF 2F 00"},
  };
  for (const auto& [text, events] : cases) {
    EXPECT_EQ(Track(text), Hex((std::string(kTempo) + " " + events).c_str()));
  }
  EXPECT_EQ(Track(u"SOS").size(), 89u);
  EXPECT_EQ(Track(u"E E").size(), 29u);
}

TEST(MorseTrack, ChannelProgramNoteAndVelocity) {
  // Program 80 follows the tempo; 208 keeps its low seven bits; channel 17 is nibble 1.
  EXPECT_EQ(Track(u"E", 18, 480, 120, 0, 77, 100, 80),
            Hex("00 FF 51 03 07 A1 20 00 C0 50 00 90 4D 64 40 80 4D 00 81 40 FF 2F 00"));
  EXPECT_EQ(Track(u"E", 18, 480, 120, 0, 77, 100, 208), Track(u"E", 18, 480, 120, 0, 77, 100, 80));
  EXPECT_EQ(Track(u"E", 18, 480, 120, 17, 200, 100, 0),
            Hex("00 FF 51 03 07 A1 20 00 C1 00 00 91 C8 64 40 81 C8 00 81 40 FF 2F 00"));
}

TEST(MorseTrack, DotRoundingCases) {
  struct Case {
    int32_t wpm, ppq, bpm, dot;
  };
  const Case cases[] = {
      {18, 480, 120, 64}, {1, 480, 120, 1152}, {0, 480, 120, 1152}, {-5, 480, 120, 1152},
      {18, 1, 1, 1},      {3, 75, 25, 12},     {15, 75, 25, 2},     {20, 480, 120, 58},
      {25, 480, 120, 46}, {32, 96, 225, 13},  // 13.5 in exact arithmetic, just below in 64 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeTickLengths(c.wpm, c.ppq, c.bpm).dotTicks, c.dot)
        << c.wpm << " " << c.ppq << " " << c.bpm;
  const TTickLengths t = ComputeTickLengths(18, 1, 1);
  EXPECT_EQ(t.dashTicks, 3);
  EXPECT_EQ(t.interWordTicks, 7);
  EXPECT_EQ(Track(u"E", 0), Track(u"E", 1));
  EXPECT_EQ(Track(u"E", -5), Track(u"E", 1));
}

TEST(DotTicks, PortableProductMatchesTheExtendedOne) {
  if (!RoundProduct64IsNative()) GTEST_SKIP() << "long double has no 64-bit mantissa here";
  // Every WPM, and divisions and tempos around the exact halves of the rounding.
  std::mt19937 rng(20261215);
  int checked = 0;
  for (int32_t wpm = 1; wpm <= 400; ++wpm) {
    for (int i = 0; i < 150; ++i) {
      const int32_t ppq = static_cast<int32_t>(rng() % 32767) + 1;
      const int32_t bpm = static_cast<int32_t>(rng() % 2000) + 1;
      const double a = 1200.0 / wpm, b = static_cast<double>(ppq * bpm) / 60000.0;
      ASSERT_EQ(RoundProduct64Portable(a, b), RoundProduct64(a, b))
          << wpm << " " << ppq << " " << bpm;
      ++checked;
    }
  }
  // Products that are exact halves in exact arithmetic.
  for (int32_t wpm : {3, 15, 32, 48, 96, 160, 240}) {
    for (int32_t ppq = 1; ppq <= 960; ++ppq) {
      for (int32_t bpm : {25, 75, 120, 225, 250, 375}) {
        const double a = 1200.0 / wpm, b = static_cast<double>(ppq * bpm) / 60000.0;
        ASSERT_EQ(RoundProduct64Portable(a, b), RoundProduct64(a, b))
            << wpm << " " << ppq << " " << bpm;
      }
    }
  }
  EXPECT_GT(checked, 0);
  for (double x : {0.5, 1.5, 2.5, -2.5, 12.5, 13.5, 1e300, -1e300, 0.0, 4.9e-324})
    EXPECT_EQ(RoundProduct64Portable(x, 1.0), RoundProduct64(x, 1.0)) << x;
}

TEST(DotTicks, PortablePathOnItsOwn) {
  EXPECT_EQ(RoundProduct64Portable(400.0, 0.03125), 12);  // 12.5 -> 12
  EXPECT_EQ(RoundProduct64Portable(80.0, 0.03125), 2);    // 2.5 -> 2
  EXPECT_EQ(RoundProduct64Portable(60.0, 0.96), 58);      // 57.6
  EXPECT_EQ(RoundProduct64Portable(48.0, 0.96), 46);      // 46.08
  EXPECT_EQ(RoundProduct64Portable(37.5, 21600.0 / 60000.0), 13);
  EXPECT_EQ(RoundProduct64Portable(-37.5, 1.0), -38);

  // Products whose exact value is no half, but whose 64-bit rounding is one: the
  // rounding to 64 bits comes first, then ties go to even, as on the x87.
  const double p33 = 8589934592.0;  // 2^33
  const double p32 = 4294967296.0;  // 2^32
  // (2^33 + 1) × 3(2^33 - 1) × 2^-67 = 1.5 - 3 × 2^-67: 64 bits give 1.5, so 2.
  const double b1 = std::ldexp(3.0 * (p33 - 1.0), -67);
  EXPECT_EQ(RoundProduct64Portable(p33 + 1.0, b1), 2);
  EXPECT_EQ(RoundProduct64Portable(-(p33 + 1.0), b1), -2);
  // (2^32 + 1)^2 × 2^-34 = 2^30 + 0.5 + 2^-34 has 65 bits ending in a tie, which
  // goes to even (2^30 + 0.5), then to the even 2^30.
  EXPECT_EQ(RoundProduct64Portable(p32 + 1.0, std::ldexp(p32 + 1.0, -34)), 1073741824);
  // 2^66 - 1 carries out of 64 bits when rounded: 0.5 - 2^-67 becomes 0.5, then 0.
  EXPECT_EQ(RoundProduct64Portable(p33 + 1.0, std::ldexp(p33 - 1.0, -67)), 0);
  EXPECT_EQ(RoundProduct64Portable(p33 + 1.0, std::ldexp(p33 - 1.0, -66)), 1);
  // Saturation at the ends of the 64-bit range.
  EXPECT_EQ(RoundProduct64Portable(1e300, 1e10), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundProduct64Portable(-1e300, 1e10), std::numeric_limits<int64_t>::min());
}

TEST(DotTicks, PortableMatchesExtendedAtEveryHalfOf64Bits) {
  if (!RoundProduct64IsNative()) GTEST_SKIP() << "long double has no 64-bit mantissa here";
  // Pairs whose product, rounded to 64 bits, lands exactly on n + 1/2: there the
  // order of the two roundings decides the result. Each b is the double nearest
  // (n + 1/2) / a and its neighbours, which land on the half now and then.
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> dotMs(0.5, 1200.0);
  int halves = 0;
  for (int i = 0; i < 1000000; ++i) {
    const double a = dotMs(rng);
    const double target = static_cast<double>(rng() % 100000) + 0.5;
    double b = target / a;
    for (int step = 0; step < 4; ++step) b = std::nextafter(b, 0.0);
    for (int step = 0; step < 9; ++step, b = std::nextafter(b, 1e300)) {
      const long double p = static_cast<long double>(a) * static_cast<long double>(b);
      if (p - std::floor(p) != 0.5L) continue;
      ++halves;
      ASSERT_EQ(RoundProduct64Portable(a, b), RoundProduct64(a, b)) << a << " " << b;
      ASSERT_EQ(RoundProduct64Portable(-a, b), RoundProduct64(-a, b)) << a << " " << b;
    }
  }
  EXPECT_GT(halves, 300);
}

TEST(MorseTrack, Errors) {
  EXPECT_THROW(Track(u"E", 18, 480, 0), EDivByZero);
  EXPECT_THROW(Track(u"E", 18, 480, -1), ERangeError);
  EXPECT_THROW(Track(u"E", 18, 1, -60000000), ERangeError);
  for (int32_t bpm : {1, 2, 3, 60000001, -60000001})
    EXPECT_THROW(Track(u"E", 18, 1, bpm), ERangeError) << bpm;
  EXPECT_NO_THROW(Track(u"E", 18, 480, 4));
  EXPECT_NO_THROW(Track(u"E", 18, 1, 60000000));
  EXPECT_THROW(Track(u"E", 18, 65536, 65536), EIntOverflow);
  // One word gap at 1 WPM, 32767 ticks per quarter and 60000 BPM is past what a
  // variable-length quantity holds.
  EXPECT_THROW(Track(u" E", 1, 32767, 60000), ERangeError);
  // Enough gaps in a row pass the signed 32-bit range.
  EXPECT_THROW(Track(std::u16string(200, u' ') + u"E", 1, 32767, 65000), EIntOverflow);
}

// A text that can be read only once, as from a pipe.
class TOnceTextSource final : public TTextSource {
 public:
  explicit TOnceTextSource(std::u16string_view text) : FInner(text) {}
  bool CanRewind() const override { return false; }
  void Rewind() override {
    if (FRead) throw EZandrelError("read twice");
  }
  std::size_t Read(char16_t* buf, std::size_t cap) override {
    FRead = true;
    return FInner.Read(buf, cap < 7 ? cap : 7);  // small pieces: chunk edges everywhere
  }

 private:
  TStringTextSource FInner;
  bool FRead = false;
};

TEST(StreamMorseMidi, WritesTheSameBytesAsSaveWhetherTheTextRewindsOrNot) {
  const std::u16string text = u"  CQ cq DE \u0416\u042E+ sos 73 \U0001F600 ";
  TMidiFileParams p;
  p.Sound.ProgramChange = 5;
  TMemoryStream expected;
  TMidiWriter w(expected);
  w.WriteHeader(0, 1, 480);
  w.WriteTrack(BuildMorseTrackData(text, 18, 480, 120, 0, 77, 100, 5));

  TStringTextSource src(text);
  TMemoryStream twoPasses;
  StreamMorseMidi(twoPasses, src, p);
  EXPECT_EQ(twoPasses.Data(), expected.Data());
  TOnceTextSource once(text);
  TMemoryStream spilled;
  StreamMorseMidi(spilled, once, p);
  EXPECT_EQ(spilled.Data(), expected.Data());

  // Every error comes before the first byte, on both paths.
  p.BPM = 0;
  TMemoryStream none;
  EXPECT_THROW(StreamMorseMidi(none, src, p), EDivByZero);
  EXPECT_EQ(none.Size(), 0u);
  p.BPM = 120;
  p.PPQ = 1;
  const std::u16string longGap = std::u16string(400, u' ') + u"E";
  TOnceTextSource failing(longGap);
  p.Sound.WPM = 1;
  p.BPM = 60000000;
  EXPECT_THROW(StreamMorseMidi(none, failing, p), EZandrelError);
  EXPECT_EQ(none.Size(), 0u);
}

TEST(EmitMorseTrack, TheLimitIsTheLastByteAllowed) {
  // "E" makes a 20-byte payload: allowed up to a limit of 20, refused at 19
  // before the sink sees any byte past the limit.
  TMidiFileParams p;
  for (const uint64_t limit : {uint64_t{20}, uint64_t{19}, uint64_t{3}}) {
    TStringTextSource src(u"E");
    uint64_t seen = 0;
    const auto put = [&seen](const uint8_t*, std::size_t n) { seen += n; };
    if (limit >= 20) {
      EXPECT_EQ(EmitMorseTrack(src, p, limit, put), 20u);
    } else {
      try {
        EmitMorseTrack(src, p, limit, put);
        ADD_FAILURE() << "no error at limit " << limit;
      } catch (const EIntOverflow& e) {
        EXPECT_EQ(std::string(e.what()),
                  "MIDI track too long (over " + std::to_string(limit) + " bytes)");
      }
    }
    EXPECT_LE(seen, limit);
  }
  // The byte array keeps its signed 32-bit length; the streamed chunk its 32 bits.
  static_assert(MAX_TRACK_ARRAY_BYTES == 0x7FFFFFFF && MAX_TRACK_CHUNK_BYTES == 0xFFFFFFFF);
}

TEST_F(SaveTest, TheFileForE) {
  const fs::path f = dir / "e.mid";
  SaveMorseMidi(f, u"E", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_EQ(ReadFile(f), Hex("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B 00 00 00 14 "
                             "00 FF 51 03 07 A1 20 00 90 4D 64 40 80 4D 00 81 40 FF 2F 00"));
  // Replaced without a question, and the streamed export writes the same bytes.
  SaveMorseMidi(f, u"SOS", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_EQ(ReadFile(f).size(), 22u + 89u);
  const fs::path g = dir / "stream.mid";
  TStringTextSource src(u"SOS");
  ExportMorseMidiFile(g, src, TMidiFileParams{});
  EXPECT_EQ(ReadFile(g), ReadFile(f));
  EXPECT_EQ(FilesIn(dir), 2u);
}

TEST_F(SaveTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path f = dir / "keep.mid";
  const TByteArray old = {'o', 'l', 'd'};
  struct Case {
    int32_t bpm, ppq;
  };
  for (const Case c : {Case{0, 480}, Case{-1, 480}, Case{120, 70000}, Case{65536, 65536}}) {
    WriteFile(f, old);
    EXPECT_THROW(SaveMorseMidi(f, u"SOS", 18, c.bpm, c.ppq, 0, 77, 100, -1), EZandrelError);
    EXPECT_EQ(ReadFile(f), old);
    EXPECT_EQ(FilesIn(dir), 1u);
    TStringTextSource src(u"SOS");
    TMidiFileParams p;
    p.BPM = c.bpm;
    p.PPQ = c.ppq;
    EXPECT_THROW(ExportMorseMidiFile(f, src, p), EZandrelError);
    EXPECT_EQ(ReadFile(f), old);
    EXPECT_EQ(FilesIn(dir), 1u);
  }
}

TEST_F(SaveTest, UnwritableTargetsNameThePathAndTheReason) {
  const fs::path missing = dir / "no-such-folder" / "x.mid";
  try {
    SaveMorseMidi(missing, u"E", 18, 120, 480, 0, 77, 100, -1);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(missing.string()), std::string::npos) << what;
#ifdef _WIN32
    // The system's own wording, which differs between Windows versions and languages.
    EXPECT_GT(what.size(), what.find("': ") + 3) << what;
#else
    EXPECT_NE(what.find("No such file or directory"), std::string::npos) << what;
#endif
  }
  const fs::path folder = dir / "folder.mid";
  fs::create_directory(folder);
  EXPECT_THROW(SaveMorseMidi(folder, u"E", 18, 120, 480, 0, 77, 100, -1), EFCreateError);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(SaveTest, ALinkStaysALink) {
  const fs::path real = dir / "real.mid";
  const fs::path link = dir / "link.mid";
  WriteFile(real, {'o', 'l', 'd'});
  std::error_code ec;
  fs::create_symlink(real, link, ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  SaveMorseMidi(link, u"E", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real).size(), 42u);
}

TEST_F(SaveTest, NonAsciiFileNames) {
  // Cyrillic, a dash and a check mark: on Windows these need the wide-character calls.
  const fs::path f = dir / fs::path(u8"\u041c\u043e\u0440\u0437\u0435 \u2014 \u2713.mid");
  SaveMorseMidi(f, u"E", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_EQ(ReadFile(f).size(), 42u);
  SaveMorseMidi(f, u"SOS", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_EQ(ReadFile(f).size(), 22u + 89u);
  EXPECT_EQ(FilesIn(dir), 1u);

  // The message names the path in UTF-8.
  const fs::path missing = dir / fs::path(u8"\u043d\u0435\u0442") / "x.mid";
  try {
    SaveMorseMidi(missing, u"E", 18, 120, 480, 0, 77, 100, -1);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    const std::u8string name = missing.u8string();
    EXPECT_NE(std::string(e.what()).find(std::string(name.begin(), name.end())), std::string::npos)
        << e.what();
  }
}

namespace {

// The payload as the walk's plain events make it, one by one, with none of the
// emitter's shortcuts: each tone a note on carrying the silence so far and a
// note off after the tone's length. Errors as the emitter raises them.
class TPlainTrack {
 public:
  TPlainTrack(const TTickLengths& t, const TMorseSound& s) : FTicks(t), FSound(s) {}
  void Tone(int32_t units) {
    Delta(FPending);
    FPending = 0;
    Bytes({static_cast<uint8_t>(0x90 | FSound.MidiChannel), FSound.NoteNumber, FSound.Velocity});
    Delta(units == 1 ? FTicks.dotTicks : FTicks.dashTicks);
    Bytes({static_cast<uint8_t>(0x80 | FSound.MidiChannel), FSound.NoteNumber, 0});
  }
  void Silence(int32_t units) {
    const int32_t ticks = units == 2   ? FTicks.interCharTicks - FTicks.dotTicks
                          : units == 4 ? FTicks.interWordTicks - FTicks.interCharTicks
                          : units == 7 ? FTicks.interWordTicks
                                       : units * FTicks.dotTicks;
    if (static_cast<int64_t>(FPending) + ticks > 0x7FFFFFFF)
      throw EIntOverflow("silence too long for a MIDI track (over 2147483647 ticks)");
    FPending += ticks;
  }
  TByteArray End() {
    Delta(FPending);
    Bytes({0xFF, 0x2F, 0x00});
    return FOut;
  }
  TByteArray FOut;

 private:
  void Delta(int32_t ticks) {
    uint8_t b[4];
    const std::size_t n = EncodeVarLen(static_cast<uint32_t>(ticks), b);
    FOut.insert(FOut.end(), b, b + n);
  }
  void Bytes(std::initializer_list<uint8_t> b) { FOut.insert(FOut.end(), b); }
  TTickLengths FTicks;
  TMorseSound FSound;
  int32_t FPending = 0;
};

// "ok" and the payload, or the name of the error.
std::pair<std::string, TByteArray> PlainPayload(std::u16string_view text,
                                                const TMidiFileParams& p) {
  try {
    const TTickLengths t = ComputeTickLengths(p);
    const uint32_t tempo = ComputeTempoMicro(p.BPM);
    const std::unique_ptr<TMorseMap> map = BuildMorseMapFor(p.Sound);
    TTextWalk walk(*map, p.Sound.Extended);
    TPlainTrack track(t, p.Sound);
    track.FOut = {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                  static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)};
    walk.Walk(text, track);
    walk.Finish(track);
    return {"ok", track.End()};
  } catch (const EIntOverflow&) {
    return {"EIntOverflow", {}};
  } catch (const ERangeError&) {
    return {"ERangeError", {}};
  }
}

std::pair<std::string, TByteArray> BuiltPayload(std::u16string_view text,
                                                const TMidiFileParams& p) {
  try {
    TStringTextSource src(text);
    return {"ok", BuildMorseTrackData(src, p)};
  } catch (const EIntOverflow&) {
    return {"EIntOverflow", {}};
  } catch (const ERangeError&) {
    return {"ERangeError", {}};
  }
}

}  // namespace

// The emitter writes whole characters from bytes made once per code (with the
// character gap before them when it is the pending silence) and hands the
// payload on in pieces: none of that may show in the bytes. Random texts, long
// enough to cross the text's chunks and the stage's pieces, at speeds where
// lengths take one, two and three bytes, with Farnsworth gaps and prosigns, and
// gaps too long for a delta.
TEST(MorseTrack, EveryCharacterAsThePlainEventsWriteIt) {
  struct Case {
    int32_t wpm, farnsworth, ppq, bpm;
    bool extended;
  };
  const Case cases[] = {
      {18, 0, 480, 120, false},       // the window's defaults: two-byte dashes and gaps
      {60, 0, 96, 120, false},        // one-byte lengths
      {5, 0, 960, 300, false},        // dots over 128 ticks: characters over 48 bytes
      {1, 0, 32767, 1000, false},     // three-byte lengths: the long copy of a character
      {18, 5, 480, 120, true},        // stretched gaps, the extended table, prosigns
      {25, 1, 480, 120, true},        // a character gap of two bytes, a word gap of three
      {1, 1, 32767, 60000, false},    // a word gap too long for a delta
      {20, 1, 10000, 214000, false},  // a character gap too long for a delta
  };
  const std::u16string alphabet =
      u"EtAiSnR hOlmu,.?/ \n 0123456789 <AR><SK> <A <<BT> ()'@:;-\"+=&_$ \u0416\u00E9\u00DC x";
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    TMidiFileParams p;
    p.Sound.WPM = c.wpm;
    p.Sound.FarnsworthWPM = c.farnsworth;
    p.Sound.Extended = c.extended;
    p.PPQ = c.ppq;
    p.BPM = c.bpm;
    if (c.bpm == 214000) {
      ASSERT_GT(ComputeTickLengths(p).interCharTicks, 0x0FFFFFFF);
    }
    for (const std::size_t length : {std::size_t{1}, std::size_t{40}, std::size_t{30000}}) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
      const auto expected = PlainPayload(text, p);
      const auto built = BuiltPayload(text, p);
      EXPECT_EQ(built.first, expected.first) << c.wpm << " WPM, " << length << " characters";
      EXPECT_TRUE(built.second == expected.second) << c.wpm << " WPM, " << length << " characters";
    }
  }
}
