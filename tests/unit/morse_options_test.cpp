// Effective speed (Farnsworth), the extended table with prosigns, lyrics and
// the scan for characters without a code.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fileio/byte_stream.h"
#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/timing.h"
#include "morse/morse_map.h"
#include "morse/text_walk.h"
#include "morse/uncoded.h"

using namespace zandrel;

namespace {

// Records the walk as "T1 S1 T3 ..." with adjacent silences merged, and each
// sign's text as "[A]".
struct TRecorder {
  std::string s;
  int pending = 0;
  void Tone(int32_t n) {
    FlushSilence();
    s += " T" + std::to_string(n);
  }
  void Silence(int32_t n) { pending += n; }
  void Begin(std::u16string_view text) {
    FlushSilence();
    s += " [";
    for (char16_t c : text) s += c < 0x80 ? static_cast<char>(c) : '?';
    s += "]";
  }
  std::string Str() {
    FlushSilence();
    return s.empty() ? s : s.substr(1);
  }
  void FlushSilence() {
    if (pending) s += " S" + std::to_string(pending);
    pending = 0;
  }
};

std::string Walk(std::u16string_view text, bool extended, std::size_t cut = std::u16string::npos) {
  auto map = extended ? BuildExtendedMorseMap() : BuildMorseMap();
  TTextWalk walk(*map, extended);
  TRecorder r;
  if (cut > text.size()) cut = text.size();
  walk.Walk(text.substr(0, cut), r);
  walk.Walk(text.substr(cut), r);
  walk.Finish(r);
  return r.Str();
}

std::vector<uint8_t> File(std::u16string_view text, const TMidiFileParams& p) {
  TStringTextSource src(text);
  TMemoryStream ms;
  StreamMorseMidi(ms, src, p);
  return ms.Data();
}

// The file of the specified positional form: the window's table and timing.
std::vector<uint8_t> PositionalFile(std::u16string_view text, int32_t wpm) {
  TMemoryStream ms;
  TMidiWriter w(ms);
  w.WriteHeader(0, 1, 480);
  w.WriteTrack(BuildMorseTrackData(text, wpm, 480, 120, 0, 77, 100, -1));
  return ms.Data();
}

TMidiFileParams Params(int32_t wpm, int32_t farnsworth, int32_t ppq = 480, int32_t bpm = 120) {
  TMidiFileParams p;
  p.Sound.WPM = wpm;
  p.Sound.FarnsworthWPM = farnsworth;
  p.PPQ = ppq;
  p.BPM = bpm;
  return p;
}

}  // namespace

// Each row worked out by hand from ta = (60c - 37.2s) / (sc) seconds, the
// character gap 3ta/19 and the word gap 7ta/19, times the ticks per second
// (PPQ × BPM / 60) or 1000, rounded once to nearest. For example c 20, s 10:
// ta = (1200 - 372) / 200 = 4.14 s, gaps 0.65368 s and 1.52526 s, that is
// 627.54 and 1464.25 ticks at 960 ticks per second, 653.68 and 1525.26 ms.
TEST(Farnsworth, GapTablesInTicksAndMilliseconds) {
  struct Row {
    int32_t c, s, ppq, bpm;
    int32_t dotTicks, charTicks, wordTicks;
    int32_t dotMs, charMs, wordMs;
  };
  const Row rows[] = {
      {20, 10, 480, 120, 58, 628, 1464, 60, 654, 1525},
      {18, 5, 96, 60, 6, 151, 351, 67, 1568, 3660},
      {25, 15, 480, 120, 46, 381, 888, 48, 397, 925},
      {60, 59, 480, 120, 19, 60, 140, 20, 63, 146},
      // s = c, or none: exactly 3 and 7 rounded dots, as without Farnsworth
      {20, 20, 480, 120, 58, 174, 406, 60, 180, 420},
      {20, 0, 480, 120, 58, 174, 406, 60, 180, 420},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("c " + std::to_string(r.c) + ", s " + std::to_string(r.s));
    const TMidiFileParams p = Params(r.c, r.s, r.ppq, r.bpm);
    const TTickLengths t = ComputeTickLengths(p);
    EXPECT_EQ(t.dotTicks, r.dotTicks);
    EXPECT_EQ(t.dashTicks, 3 * r.dotTicks);
    EXPECT_EQ(t.intraTicks, r.dotTicks);
    EXPECT_EQ(t.interCharTicks, r.charTicks);
    EXPECT_EQ(t.interWordTicks, r.wordTicks);
    const TGapLengths ms = RoundGaps(p.Sound, r.dotMs, 1000.0);
    EXPECT_EQ(ms.InterChar, r.charMs);
    EXPECT_EQ(ms.InterWord, r.wordMs);
    // The walk's silences in the renderer's unit.
    const auto table = SilenceTable(r.dotTicks, {r.charTicks, r.wordTicks});
    EXPECT_EQ(table[1], r.dotTicks);
    EXPECT_EQ(table[2], r.charTicks - r.dotTicks);
    EXPECT_EQ(table[4], r.wordTicks - r.charTicks);
    EXPECT_EQ(table[7], r.wordTicks);
  }
}

TEST(Farnsworth, SecondsOfTheCore) {
  TMorseSound s;
  s.WPM = 20;
  s.FarnsworthWPM = 10;
  const TMorseSeconds sec = MorseSeconds(s);
  EXPECT_DOUBLE_EQ(sec.Dot, 0.06);
  EXPECT_DOUBLE_EQ(sec.Dash, 0.18);
  EXPECT_DOUBLE_EQ(sec.Intra, 0.06);
  EXPECT_NEAR(sec.InterChar, 3 * 4.14 / 19, 1e-12);
  EXPECT_NEAR(sec.InterWord, 7 * 4.14 / 19, 1e-12);
  // A standard word, PARIS and its word gap, lasts 60 / s seconds: 31 units of
  // tones and symbol gaps, 4 character gaps and the word gap.
  const double paris = 31 * sec.Dot + 4 * sec.InterChar + sec.InterWord;
  EXPECT_NEAR(paris, 6.0, 1e-9);
  s.FarnsworthWPM = 20;
  EXPECT_FALSE(HasFarnsworth(s));
  EXPECT_DOUBLE_EQ(MorseSeconds(s).InterWord, 0.42);
}

TEST(Farnsworth, NoneOrTheCharacterSpeedGivesTodaysBytes) {
  const std::u16string text = u" CQ cq DE  \u0416\u042E+ sos 73 \U0001F600 ";
  for (const int32_t wpm : {5, 18, 20, 25, 60}) {
    const std::vector<uint8_t> old = PositionalFile(text, wpm);
    EXPECT_EQ(File(text, Params(wpm, 0)), old) << wpm;
    EXPECT_EQ(File(text, Params(wpm, wpm)), old) << wpm;
  }
}

TEST(Farnsworth, OnlyTheGapsStretchAndNoErrorBuildsUp) {
  // A thousand words: the end of the track lies where the exact gaps put it,
  // within one rounding of each gap, not a thousand.
  std::u16string text;
  for (int i = 0; i < 1000; ++i) text += u"ET ";
  const TMidiFileParams p = Params(20, 10);
  const TTickLengths t = ComputeTickLengths(p);
  const std::vector<uint8_t> bytes = File(text, p);
  // Sum the deltas of the track (a tiny reader of our own output).
  uint64_t total = 0;
  std::size_t i = 22;
  int notes = 0;
  while (i < bytes.size()) {
    uint32_t d = 0;
    while (bytes[i] & 0x80) d = (d << 7) | (bytes[i++] & 0x7F);
    d = (d << 7) | bytes[i++];
    total += d;
    if (bytes[i] == 0xFF) {
      i += 3 + bytes[i + 2];
    } else {
      if ((bytes[i] & 0xF0) == 0x90) ++notes;
      i += 3;
    }
  }
  EXPECT_EQ(notes, 2000);
  const uint64_t expected =
      1000 * (uint64_t(t.dotTicks) + t.interCharTicks + 3 * t.dotTicks + t.interWordTicks);
  EXPECT_EQ(total, expected);
  EXPECT_EQ(t.interCharTicks, 628);
}

TEST(ExtendedTable, EveryAddedSignAndTheWindowsTableUnchanged) {
  struct Sign {
    char16_t ch;
    const char* code;
  };
  const Sign added[] = {
      {u'=', "-...-"},      {u'+', ".-.-."},        {u'\u00D7', "-..-"},  {u'&', ".-..."},
      {u'_', "..--.-"},     {u'$', "...-..-"},      {u'\u00C0', ".--.-"}, {u'\u00C5', ".--.-"},
      {u'\u00C4', ".-.-"},  {u'\u00C6', ".-.-"},    {u'\u00C7', "-.-.."}, {u'\u00C8', ".-..-"},
      {u'\u00C9', "..-.."}, {u'\u00D1', "--.--"},   {u'\u00D6', "---."},  {u'\u00D8', "---."},
      {u'\u00DC', "..--"},  {u'\u00DF', "...--.."},
  };
  auto plain = BuildMorseMap();
  auto ext = BuildExtendedMorseMap();
  EXPECT_EQ(plain->Count(), 82u);
  EXPECT_EQ(ext->Count(), 82u + std::size(added));
  for (const Sign& s : added) {
    EXPECT_EQ(plain->Find(s.ch), nullptr) << static_cast<int>(s.ch);
    ASSERT_NE(ext->Find(s.ch), nullptr) << static_cast<int>(s.ch);
    EXPECT_EQ(*ext->Find(s.ch), s.code) << static_cast<int>(s.ch);
  }
  for (char16_t ch = 0; ch < 0xFFFF; ++ch)
    if (plain->Find(ch) != nullptr) {
      EXPECT_EQ(*ext->Find(ch), *plain->Find(ch));
    }
}

TEST(ExtendedTable, UnicodeUpperCasing) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'a', u'A'},
      {u'z', u'Z'},
      {u'A', u'A'},
      {u'1', u'1'},
      {u'\u00E9', u'\u00C9'},  // é
      {u'\u00E5', u'\u00C5'},  // å
      {u'\u00F8', u'\u00D8'},  // ø
      {u'\u00F7', u'\u00F7'},  // division sign: no case
      {u'\u00DF', u'\u00DF'},  // ß has no single capital
      {u'\u00FF', u'\u0178'},  // ÿ
      {u'\u0430', u'\u0410'},  // а
      {u'\u044F', u'\u042F'},  // я
      {u'\u0451', u'\u0401'},  // ё
      {u'\u03B1', u'\u0391'},  // Greek alpha
      {u'\u0101', u'\u0100'},  // ā (alternating run)
      {u'\u0100', u'\u0100'},
      {u'\uFF41', u'\uFF21'},                // full-width a
      {char16_t(0xD83D), char16_t(0xD83D)},  // a surrogate stays
  };
  for (auto [lower, upper] : cases)
    EXPECT_EQ(UnicodeUpper(lower), upper) << std::hex << static_cast<int>(lower);
}

TEST(ExtendedTable, WalksAndProsigns) {
  struct Case {
    std::u16string text;
    bool extended;
    std::string sequence;
  };
  const Case cases[] = {
      // Lower-case Cyrillic and accented letters are found only in the extended walk.
      {u"\u044F", false, "S7"},
      {u"\u044F", true, "[?] T1 S1 T3 S1 T1 S1 T3 S3"},
      {u"\u00E9", false, "S7"},
      {u"\u00E9", true, "[?] T1 S1 T1 S1 T3 S1 T1 S1 T1 S3"},
      {u"=", true, "[=] T3 S1 T1 S1 T1 S1 T1 S1 T3 S3"},
      // A prosign is one sign: its letters' codes with symbol gaps only.
      {u"<AR>", true, "[<AR>] T1 S1 T3 S1 T1 S1 T3 S1 T1 S3"},
      {u"<ar>", true, "[<ar>] T1 S1 T3 S1 T1 S1 T3 S1 T1 S3"},
      {u"E<SK>E", true, "[E] T1 S3 [<SK>] T1 S1 T1 S1 T1 S1 T3 S1 T1 S1 T3 S3 [E] T1 S3"},
      {u"<SOS>", true, "[<SOS>] T1 S1 T1 S1 T1 S1 T3 S1 T3 S1 T3 S1 T1 S1 T1 S1 T1 S3"},
      // Without the extended walk the brackets are characters without a code.
      {u"<E>", false, "S7 [E] T1 S7"},
      // A "<" without its ">" is an ordinary character: a word gap.
      {u"<E", true, "S7 [E] T1 S3"},
      {u"<E E>", true, "S7 [E] T1 S7 [E] T1 S7"},
      {u"<>", true, "S14"},
      {u"<<E>", true, "S7 [<E>] T1 S3"},
      {u"<E+>", true, "S7 [E] T1 S3 [+] T1 S1 T3 S1 T1 S1 T3 S1 T1 S7"},
      // At most eight letters.
      {u"<EEEEEEEE>", true, "[<EEEEEEEE>] T1 S1 T1 S1 T1 S1 T1 S1 T1 S1 T1 S1 T1 S1 T1 S3"},
      {u"<EEEEEEEEE>", true,
       "S7 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 S3 [E] T1 "
       "S7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Walk(c.text, c.extended), c.sequence);
    // Cut anywhere, the chunks walk as one piece, prosigns included.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
      EXPECT_EQ(Walk(c.text, c.extended, cut), c.sequence) << "cut at " << cut;
  }
}

TEST(ExtendedTable, TheDefaultFileIsUnchangedAndProsignsReachTheFile) {
  // Extended off: the window's table whatever the text.
  EXPECT_EQ(File(u"<AR> \u00E9=", Params(18, 0)), PositionalFile(u"<AR> \u00E9=", 18));
  // On: <SOS> is nine tones with 64-tick gaps (a code longer than six symbols).
  TMidiFileParams p = Params(18, 0);
  p.Sound.Extended = true;
  const std::vector<uint8_t> f = File(u"<SOS>", p);
  int notes = 0;
  for (std::size_t i = 22; i + 2 < f.size(); ++i)
    if (f[i] == 0x90 && f[i + 1] == 77 && f[i + 2] == 100) ++notes;
  EXPECT_EQ(notes, 9);
  p.Sound.Extended = false;
  EXPECT_NE(File(u"<SOS>", p), f);
}

TEST(Lyrics, OneMetaEventBeforeEachSignsFirstNote) {
  TMidiFileParams p = Params(18, 0);
  p.Lyrics = true;
  p.Sound.Extended = true;
  const std::vector<uint8_t> f = File(u"e <AR>", p);
  // tempo / lyric "e" at 0 / note / ... / lyric "<AR>" after the word gap, note at 0.
  const std::vector<uint8_t> head = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF,
                                     0x05, 0x01, 'e',  0x00, 0x90, 77,   100,  0x40, 0x80,
                                     77,   0x00, 0x83, 0x40, 0xFF, 0x05, 0x04, '<',  'A',
                                     'R',  '>',  0x00, 0x90, 77,   100};
  ASSERT_GE(f.size(), 22 + head.size());
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 22, f.begin() + 22 + head.size()), head);
  // Without lyrics, nothing else differs: the same file less the two meta
  // events (4 and 7 bytes), whose deltas (0, and 448 in two bytes) the note ons
  // take back (the second note on then needs one byte more).
  p.Lyrics = false;
  const std::vector<uint8_t> plain = File(u"e <AR>", p);
  EXPECT_EQ(f.size(), plain.size() + (1 + 4) + (1 + 7));
}

TEST(Uncoded, CountsFirstPositionsAndSigns) {
  TMorseSound plain;
  TStringTextSource a(u"\u00E9 \u0436\u00E9x\tE\U0001F600#\U0001F600");
  const TUncodedReport r = ScanUncoded(a, plain);
  ASSERT_EQ(r.Chars.size(), 4u);
  EXPECT_EQ(r.Chars[0].CodePoint, 0xE9u);
  EXPECT_EQ(r.Chars[0].Count, 2u);
  EXPECT_EQ(r.Chars[0].FirstAt, 1u);
  EXPECT_EQ(r.Chars[1].CodePoint, 0x436u);
  EXPECT_EQ(r.Chars[1].FirstAt, 3u);
  EXPECT_EQ(r.Chars[2].CodePoint, 0x1F600u);  // one character, not two halves
  EXPECT_EQ(r.Chars[2].Count, 2u);
  EXPECT_EQ(r.Chars[2].FirstAt, 8u);
  EXPECT_EQ(r.Chars[3].CodePoint, u'#');
  EXPECT_EQ(r.Chars[3].FirstAt, 9u);
  EXPECT_EQ(r.Signs, 2u);  // x, E

  TMorseSound ext;
  ext.Extended = true;
  TStringTextSource b(u"\u00E9 \u0436<AR> <x");
  const TUncodedReport e = ScanUncoded(b, ext);
  ASSERT_EQ(e.Chars.size(), 1u);
  EXPECT_EQ(e.Chars[0].CodePoint, u'<');
  EXPECT_EQ(e.Chars[0].FirstAt, 9u);
  EXPECT_EQ(e.Signs, 4u);  // é, ж, <AR>, x
  EXPECT_EQ(DescribeCodePoint(0xE9), "'\xC3\xA9' (U+00E9)");
  EXPECT_EQ(DescribeCodePoint(0x1F600), "'\xF0\x9F\x98\x80' (U+1F600)");
  EXPECT_EQ(DescribeCodePoint(0x01), "'?' (U+0001)");
}

// The scan without prosigns counts long runs of ASCII signs and spaces in bulk:
// its report must be the one character-by-character rules give, however the
// text is cut into chunks (a surrogate pair cut in two included).
TEST(Uncoded, RunsOfSignsAndSpacesCountedAsOneByOne) {
  std::u16string alphabet =
      u"Hello, World 73 de\tK1ABC\n\r ?!abc  xyz\u00E9\u0436\U0001F600#~\u00A0[";
  alphabet += {char16_t{0xD800}, char16_t{0xDC00}, char16_t{0xDBFF}};  // halves, and a lone one
  const std::unique_ptr<TMorseMap> map = BuildMorseMap();
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::u16string text;
    const std::size_t length = rng() % 3000;
    // Mostly ASCII, so that the runs are long.
    for (std::size_t i = 0; i < length; ++i)
      text += alphabet[rng() % (rng() % 8 == 0 ? alphabet.size() : 38)];
    // The model: each code point (a lone surrogate is one) once, in order.
    TUncodedReport expected;
    uint64_t pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      ++pos;
      if (cp < 0x10000 && map->Contains(UpCaseMorse(static_cast<char16_t>(cp)))) {
        ++expected.Signs;
        continue;
      }
      if (IsWordSpace(cp)) continue;
      auto it = std::find_if(expected.Chars.begin(), expected.Chars.end(),
                             [cp](const TUncodedChar& c) { return c.CodePoint == cp; });
      if (it == expected.Chars.end()) it = expected.Chars.insert(it, {cp, 0, pos});
      ++it->Count;
    }
    TUncodedScanner scanner(TMorseSound{});
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 40);
      scanner.Feed(std::u16string_view(text).substr(at, n));
      at += n;
    }
    const TUncodedReport got = scanner.Finish();
    EXPECT_EQ(got.Signs, expected.Signs) << round;
    ASSERT_EQ(got.Chars.size(), expected.Chars.size()) << round;
    for (std::size_t k = 0; k < got.Chars.size(); ++k) {
      EXPECT_EQ(got.Chars[k].CodePoint, expected.Chars[k].CodePoint) << round;
      EXPECT_EQ(got.Chars[k].Count, expected.Chars[k].Count) << round;
      EXPECT_EQ(got.Chars[k].FirstAt, expected.Chars[k].FirstAt) << round;
    }
  }
}
