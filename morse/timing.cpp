#include "morse/timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "morse/dot_ticks.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

int32_t RoundGap(double seconds, double unitsPerSecond, int64_t floor) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  const double exact = std::nearbyint(seconds * unitsPerSecond);
  const double v = std::max(exact, static_cast<double>(floor));
  if (!(v <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    throw EIntOverflow("gap between words too long (over 2147483647 ticks or milliseconds)");
  return static_cast<int32_t>(v);
}

}  // namespace

double DotMilliseconds(int32_t WPM) {
  return 1200.0 / static_cast<double>(WPM < 1 ? 1 : WPM);
}

int32_t DotMs(int32_t WPM) {
  // nearbyint rounds in the default mode, to nearest with ties to even.
  return static_cast<int32_t>(std::nearbyint(DotMilliseconds(WPM)));
}

bool HasFarnsworth(const TMorseSound& Sound) {
  const int32_t wpm = Sound.WPM < 1 ? 1 : Sound.WPM;
  return Sound.FarnsworthWPM >= 1 && Sound.FarnsworthWPM < wpm;
}

TMorseSeconds MorseSeconds(const TMorseSound& Sound) {
  const double dot = DotMilliseconds(Sound.WPM) / 1000.0;
  TMorseSeconds s;
  s.Dot = dot * DOT_UNITS;
  s.Dash = dot * DASH_UNITS;
  s.Intra = dot * INTRA_UNITS;
  s.InterChar = dot * INTER_CHAR_UNITS;
  s.InterWord = dot * INTER_WORD_UNITS;
  if (HasFarnsworth(Sound)) {
    // A standard word (PARIS) is 31 units of characters and 19 of gaps. At the
    // effective speed s the word lasts 60 / s seconds; the characters keep the
    // character speed c and the time added, ta, goes to the 19 gap units:
    // 3/19 of it to a character gap, 7/19 to a word gap.
    const double c = static_cast<double>(Sound.WPM);
    const double e = static_cast<double>(Sound.FarnsworthWPM);
    const double ta = (60.0 * c - 37.2 * e) / (e * c);
    s.InterChar = 3.0 * ta / 19.0;
    s.InterWord = 7.0 * ta / 19.0;
  }
  return s;
}

TGapLengths RoundGaps(const TMorseSound& Sound, int32_t dot, double unitsPerSecond) {
  TGapLengths g;
  const int64_t charFloor = int64_t{3} * dot;
  const int64_t wordFloor = int64_t{7} * dot;
  if (!HasFarnsworth(Sound)) {
    if (wordFloor > std::numeric_limits<int32_t>::max())
      throw EIntOverflow("gap between words too long (over 2147483647 ticks or milliseconds)");
    g.InterChar = static_cast<int32_t>(charFloor);
    g.InterWord = static_cast<int32_t>(wordFloor);
    return g;
  }
  const TMorseSeconds s = MorseSeconds(Sound);
  g.InterChar = RoundGap(s.InterChar, unitsPerSecond, charFloor);
  g.InterWord = RoundGap(s.InterWord, unitsPerSecond, std::max<int64_t>(wordFloor, g.InterChar));
  return g;
}

TTickLengths ComputeTickLengths(const TMidiFileParams& Params) {
  TTickLengths t = ComputeTickLengths(Params.Sound.WPM, Params.PPQ, Params.BPM);
  if (!HasFarnsworth(Params.Sound)) return t;
  // PPQ × BPM fits 32 bits here (ComputeTickLengths checked it).
  const double ticksPerSecond = static_cast<double>(Params.PPQ * Params.BPM) / 60.0;
  const TGapLengths gaps = RoundGaps(Params.Sound, t.dotTicks, ticksPerSecond);
  t.interCharTicks = gaps.InterChar;
  t.interWordTicks = gaps.InterWord;
  return t;
}

TTickLengths ComputeTickLengths(int32_t WPM, int32_t PPQ, int32_t BPM) {
  const double dotMs = DotMilliseconds(WPM);
  const int32_t ppqBpm = CheckedMul(
      PPQ, BPM, "ticks per quarter note times beats per minute is too large (over 2147483647)");
  const double ticksPerMs = static_cast<double>(ppqBpm) / 60000.0;
  const int64_t r = RoundProduct64(dotMs, ticksPerMs);
  TTickLengths t;
  // dotMs is at most 1200 and ticksPerMs at most (2^31 - 1) / 60000, so the dot
  // stays below 42949673 ticks and seven of them fit 32 bits.
  t.dotTicks = r < 1 ? 1 : static_cast<int32_t>(r);
  t.dashTicks = 3 * t.dotTicks;
  t.intraTicks = t.dotTicks;
  t.interCharTicks = 3 * t.dotTicks;
  t.interWordTicks = 7 * t.dotTicks;
  return t;
}

TSampleClock::TSampleClock(const TMorseSeconds& s, double sampleRate) {
  FSamples[DOT] = s.Dot * sampleRate;
  FSamples[DASH] = s.Dash * sampleRate;
  FSamples[INTRA] = s.Intra * sampleRate;
  FSamples[CHAR_REST] = (s.InterChar - s.Intra) * sampleRate;
  FSamples[WORD_REST] = (s.InterWord - s.InterChar) * sampleRate;
  FSamples[WORD] = s.InterWord * sampleRate;
}

int64_t TSampleClock::Edge() const {
  double t = 0;
  for (int k = 0; k < KIND_COUNT; ++k) t += static_cast<double>(FCount[k]) * FSamples[k];
  return std::llround(t);
}

}  // namespace zandrel
