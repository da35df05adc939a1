// The core decoder on streams of tone and gap lengths: steady speeds,
// Farnsworth, a change of speed, uneven keying, silence before and after, and
// prosigns; each stream fed whole, piece by piece and as a live key.
#include "morse/morse_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "morse/self_test.h"

using namespace zandrel;

namespace {

// One length of a stream: a tone, or the gap after one.
struct TLength {
  bool Gap;
  double Seconds;
};

std::string CodeOf(char ch) {
  for (const TMorsePair& p : Ref)
    if (p.Ch == static_cast<char16_t>(ch)) return p.Code;
  return {};
}

// How a stream is keyed.
struct TKeying {
  double Wpm = 20;       // character speed: the dot lasts 1.2 / Wpm seconds
  double CharDots = 3;   // the gap between characters, in dots (Farnsworth: more)
  double FasterAt = -1;  // from this character on (-1: never) ...
  double Faster = 1;     // ... the speed is multiplied by this
  double Jitter = 0;     // each length off by up to this fraction, evenly
  double Leading = 0;    // silence before the first tone, in seconds
  double Trailing = 0;   // silence after the last tone, in seconds
};

// The lengths of text (letters and digits as in the table, "<..>" codes given
// as dots and dashes, " " between words), as keyed.
std::vector<TLength> Key(const std::string& text, const TKeying& k) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> off(-k.Jitter, k.Jitter);
  std::vector<TLength> out;
  if (k.Leading > 0) out.push_back({true, k.Leading});
  auto put = [&](bool gap, double dots, double dot) {
    const double s = dots * dot * (1 + off(rng));
    if (gap && !out.empty() && out.back().Gap)
      out.back().Seconds += s;
    else
      out.push_back({gap, s});
  };
  bool wordGap = false;
  double lastDot = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const double dot = 1.2 / k.Wpm / (k.FasterAt >= 0 && i >= k.FasterAt ? k.Faster : 1);
    if (text[i] == ' ') {
      wordGap = true;
      continue;
    }
    std::string code;
    if (text[i] == '<') {
      const std::size_t end = text.find('>', i);
      code = text.substr(i + 1, end - i - 1);
      i = end;
    } else {
      code = CodeOf(text[i]);
    }
    bool anyTone = false;
    for (const TLength& l : out) anyTone = anyTone || !l.Gap;
    // The gap before a character at the speed of the one before it: the
    // speed changes with the first tone.
    if (anyTone) put(true, wordGap ? k.CharDots * 7 / 3 : k.CharDots, lastDot);
    lastDot = dot;
    wordGap = false;
    for (std::size_t j = 0; j < code.size(); ++j) {
      if (j != 0) put(true, 1, dot);
      put(false, code[j] == '-' ? 3 : 1, dot);
    }
  }
  if (k.Trailing > 0) out.push_back({true, k.Trailing});
  return out;
}

TMorseDecoder::TOptions Options(bool extended) {
  TMorseDecoder::TOptions o;
  o.extended = extended;
  return o;
}

// Everything in, then the text.
std::string Whole(const std::vector<TLength>& stream, bool extended) {
  TMorseDecoder d(Options(extended));
  for (const TLength& l : stream) l.Gap ? d.Gap(l.Seconds) : d.Tone(l.Seconds);
  d.Finish();
  return d.TakeText();
}

// The text taken after every length.
std::string Pieces(const std::vector<TLength>& stream, bool extended) {
  TMorseDecoder d(Options(extended));
  std::string text;
  for (const TLength& l : stream) {
    l.Gap ? d.Gap(l.Seconds) : d.Tone(l.Seconds);
    text += d.TakeText();
  }
  d.Finish();
  return text + d.TakeText();
}

// As a live key: while the key is up the decoder hears how long so far, every
// 10 ms, and the text is taken each time.
std::string Live(const std::vector<TLength>& stream, bool extended) {
  TMorseDecoder d(Options(extended));
  std::string text;
  for (const TLength& l : stream) {
    if (l.Gap)
      for (double t = 0.01; t < l.Seconds; t += 0.01) {
        d.Silence(t);
        text += d.TakeText();
      }
    l.Gap ? d.Gap(l.Seconds) : d.Tone(l.Seconds);
    text += d.TakeText();
  }
  d.Finish();
  return text + d.TakeText();
}

struct TCase {
  const char* Name;
  std::string Text;
  TKeying Keying;
  bool Extended = false;
  std::string Want;  // empty: the text itself
};

TCase Case(const char* name, std::string text, const TKeying& k, bool extended = false,
           std::string want = {}) {
  return TCase{name, std::move(text), k, extended, std::move(want)};
}

// The character gap in dots of Farnsworth timing: characters at wpm, the
// text at the slower effective speed.
double FarnsworthCharDots(double wpm, double effective) {
  const double ta = (60 * wpm - 37.2 * effective) / (effective * wpm);
  return 3 * ta / 19 / (1.2 / wpm);
}

const std::string PARIS = "CQ CQ DE ZANDREL 73 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123";

std::vector<TCase> Cases() {
  std::vector<TCase> c;
  for (const double wpm : {5.0, 8.0, 13.0, 20.0, 30.0, 45.0, 60.0}) {
    TKeying k;
    k.Wpm = wpm;
    c.push_back(Case("steady", PARIS, k));
  }
  for (const auto& [wpm, eff] : {std::pair{20.0, 5.0}, {20.0, 10.0}, {25.0, 15.0}, {18.0, 12.0}}) {
    TKeying k;
    k.Wpm = wpm;
    k.CharDots = FarnsworthCharDots(wpm, eff);
    c.push_back(Case("Farnsworth", PARIS, k));
    k.Trailing = 0.7;
    c.push_back(Case("Farnsworth, trailing silence", "CQ CQ DE ZANDREL", k));
  }
  {
    // A stretched gap of about seven dots, and no word gap among the first
    // tones: held until one shows that it is Farnsworth.
    TKeying k;
    k.CharDots = FarnsworthCharDots(20, 13);
    c.push_back(Case("Farnsworth, seven dots", "ZANDRELQUICKBROWN CQ CQ DE K", k));
    k.Jitter = 0.1;
    c.push_back(Case("Farnsworth, seven dots, jitter", "ZANDRELQUICKBROWN CQ CQ DE K", k));
  }
  for (const auto& [wpm, faster] : {std::pair{20.0, 1.5}, {30.0, 1 / 1.5}, {12.0, 1.3}}) {
    TKeying k;
    k.Wpm = wpm;
    k.FasterAt = 30;
    k.Faster = faster;
    c.push_back(Case("speed change", PARIS, k));
  }
  for (const double wpm : {10.0, 18.0, 25.0, 40.0}) {
    TKeying k;
    k.Wpm = wpm;
    k.Jitter = 0.15;
    c.push_back(Case("jitter 15 %", PARIS, k));
    k.CharDots = FarnsworthCharDots(wpm, wpm / 2);
    c.push_back(Case("jitter 15 %, Farnsworth", PARIS, k));
  }
  for (const double silence : {0.0, 0.2, 1.0, 3.0, 10.0}) {
    TKeying k;
    k.Trailing = silence;
    k.Leading = silence;
    c.push_back(Case("silence before and after", "SOS SOS", k));
    c.push_back(Case("silence, one-letter words", "E T E T I", k));
    k.CharDots = FarnsworthCharDots(20, 8);
    c.push_back(Case("silence, Farnsworth", "CQ CQ DE ZANDREL", k));
    c.push_back(Case("silence, short text", "K", k));
  }
  TKeying k;
  c.push_back(
      Case("prosigns", "CQ <...-.-> <...---...> <-.-.-> <.-.-.>", k, true, "CQ <SK> <SOS> <CT> +"));
  c.push_back(Case("prosigns, 82 characters", "CQ <...-.-> <...---...>", k, false,
                   "CQ <...-.-> <...---...>"));
  k.Wpm = 35;
  k.Jitter = 0.1;
  c.push_back(Case("prosigns, jitter", "<...---...> DE K <...-.->", k, true, "<SOS> DE K <SK>"));
  return c;
}

TEST(MorseDecoder, LengthStreamsFedWholePieceByPieceAndLive) {
  for (const TCase& t : Cases()) {
    const std::vector<TLength> stream = Key(t.Text, t.Keying);
    const std::string want = t.Want.empty() ? t.Text : t.Want;
    const std::string what = std::string(t.Name) + " at " + std::to_string(t.Keying.Wpm) +
                             " WPM, char gap " + std::to_string(t.Keying.CharDots) +
                             " dots, trailing " + std::to_string(t.Keying.Trailing) + " s";
    EXPECT_EQ(Whole(stream, t.Extended), want) << what;
    EXPECT_EQ(Pieces(stream, t.Extended), want) << what;
    // A live key's word space comes out with the silence, even the last one.
    std::string live = Live(stream, t.Extended);
    if (!live.empty() && live.back() == ' ') live.pop_back();
    EXPECT_EQ(live, want) << what;
  }
}

TEST(MorseDecoder, CharactersComeOutOnceCertain) {
  TMorseDecoder::TOptions o;
  o.dotHint = 0.06;
  TMorseDecoder d(o);
  EXPECT_EQ(d.Dot(), 0.06);
  for (const TLength& l : Key("CQ", {})) l.Gap ? d.Gap(l.Seconds) : d.Tone(l.Seconds);
  EXPECT_EQ(d.TakeText(), "C");  // Q might go on
  d.Silence(0.1);
  EXPECT_EQ(d.TakeText(), "");  // under two dots: Q might still go on
  d.Silence(0.15);
  EXPECT_EQ(d.TakeText(), "Q");
  d.Silence(0.5);
  EXPECT_EQ(d.TakeText(), " ");
  d.Gap(0.5);
  d.Tone(0.06);
  d.Finish();
  EXPECT_EQ(d.TakeText(), "E");
}

TEST(MorseDecoder, FindsTheDotAfterTheFirstTones) {
  TMorseDecoder d;
  EXPECT_EQ(d.Dot(), 0);
  TKeying k;
  k.Wpm = 24;
  const std::vector<TLength> stream = Key(PARIS, k);
  std::size_t tones = 0, i = 0;
  for (; tones < TMorseDecoder::START_TONES; ++i) {
    stream[i].Gap ? d.Gap(stream[i].Seconds) : d.Tone(stream[i].Seconds);
    tones += stream[i].Gap ? 0 : 1;
  }
  EXPECT_NEAR(d.Dot(), 0.05, 0.0001);
  EXPECT_EQ(d.TakeText(), "CQ CQ DE");  // Z might go on
}

TEST(MorseDecoder, CanBeMoved) {
  TMorseDecoder::TOptions o;
  o.extended = true;
  o.dotHint = 1;
  TMorseDecoder first(o);
  for (const TLength& l : Key("<...-.->", {.Wpm = 1.2}))
    l.Gap ? first.Gap(l.Seconds) : first.Tone(l.Seconds);
  std::vector<TMorseDecoder> decoders;
  decoders.push_back(std::move(first));
  decoders.back().Finish();
  EXPECT_EQ(decoders.back().TakeText(), "<SK>");
}

TEST(MorseDecoder, NothingInNothingOut) {
  TMorseDecoder d;
  d.Gap(3);
  d.Silence(5);
  d.Tone(0);
  d.Finish();
  EXPECT_EQ(d.TakeText(), "");
}

// Lengths that are no Morse (random, of no length, not numbers) give some
// text, never a fault, and the same whole and piece by piece.
TEST(MorseDecoder, AnyLengthsAtAll) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> length(0, 2);
  const double odd[] = {0, -1, 1e-300, 1e300, std::nan(""), HUGE_VAL};
  for (int round = 0; round < 20; ++round) {
    std::vector<TLength> stream;
    for (int i = 0; i < 400; ++i) {
      const double l = rng() % 10 == 0 ? odd[rng() % 6] : length(rng);
      stream.push_back({i % 2 == 1, l});
    }
    EXPECT_EQ(Whole(stream, round % 2 == 0), Pieces(stream, round % 2 == 0));
  }
}

// A recording looked at whole: lengths in whole units, (gap?, length), fed
// again for as long as Finish asks; the text of the last pass, and the passes.
std::pair<std::string, int> Recording(const std::vector<std::pair<bool, uint64_t>>& lengths,
                                      bool pairs) {
  std::string text;
  const TSignText::TSink sink = [&text](std::string_view piece) { text += piece; };
  TMorseDecoder::TOptions o;
  o.whole = true;
  TMorseDecoder d(o, &sink);
  int passes = 0;
  do {
    text.clear();
    ++passes;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const auto [gap, len] = lengths[i];
      if (pairs && gap && i + 1 < lengths.size()) {
        d.GapToneUnits(len, lengths[++i].second);
      } else {
        gap ? d.GapUnits(len) : d.ToneUnits(len);
      }
    }
  } while (!d.Finish() && passes < 3);
  return {text, passes};
}

TEST(MorseDecoder, WholeRecordingFedAgainWhenItsFirstLengthsMislead) {
  // The first lengths: dots of 10 units, 40 apart (E E E ...: a dot of 10,
  // signs ended from 20). Then slower pairs of dots 22 apart: the gap inside
  // a sign of the whole recording's dot (about 16), but a gap between signs
  // by the first lengths' thresholds.
  std::vector<std::pair<bool, uint64_t>> lengths;
  std::string want;
  for (std::size_t i = 0; i < TMorseDecoder::WHOLE_PREFIX / 2; ++i) {
    if (i != 0) lengths.push_back({true, 40});
    lengths.push_back({false, 10});
    want += 'E';
  }
  for (int i = 0; i < 5000; ++i) {
    lengths.insert(lengths.end(), {{true, 60}, {false, 17}, {true, 22}, {false, 17}});
    want += 'I';
  }
  for (const bool pairs : {false, true}) {
    const auto [text, passes] = Recording(lengths, pairs);
    EXPECT_EQ(passes, 2) << pairs;
    EXPECT_EQ(text, want) << pairs;
  }
  // Steady lengths: one pass, whether or not the first lengths fill the prefix.
  for (const std::size_t n : {std::size_t{3}, TMorseDecoder::WHOLE_PREFIX + 1}) {
    std::vector<std::pair<bool, uint64_t>> steady;
    for (std::size_t i = 0; i < n; ++i)
      steady.insert(steady.end(), {{false, 10}, {true, 10}, {false, 30}, {true, 70}});
    steady.pop_back();
    const auto [text, passes] = Recording(steady, true);
    EXPECT_EQ(passes, 1) << n;
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a += i == 0 ? "A" : " A";
    EXPECT_EQ(text, a) << n;
  }
}

TEST(MorseDecoder, WholeRecordingThatIsNoMorse) {
  // No tones; a tone of no length; tones ten dots apart.
  EXPECT_THROW(Recording({}, false), ENotMorseError);
  EXPECT_THROW(Recording({{false, 10}, {true, 10}, {false, 0}}, false), ENotMorseError);
  EXPECT_THROW(Recording({{false, 10}, {true, 10}, {false, 100}}, false), ENotMorseError);
}

}  // namespace
