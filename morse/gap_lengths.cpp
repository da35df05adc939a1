/*
 * Turns the gaps between characters and words into whole ticks or milliseconds, from the rounded
 * dot alone or from exact Farnsworth seconds with the dot's multiples as lower limits.
 */
#include "morse/gap_lengths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "morse/errors.h"

namespace zandrel {

namespace {

int32_t RoundGap(double seconds, double unitsPerSecond, int64_t floor) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  const double exact = std::nearbyint(seconds * unitsPerSecond);
  const double v = std::max(exact, static_cast<double>(floor));
  // Negated so that NaN, which std::max passes through as its first argument, throws too instead
  // of reaching the cast.
  if (!(v <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    throw EIntOverflow("gap between words too long (over 2147483647 ticks or milliseconds)");
  return static_cast<int32_t>(v);
}

}  // namespace

TGapLengths RoundGaps(const TMorseSound& Sound, int32_t dot, double unitsPerSecond) {
  TGapLengths g;
  const int64_t charFloor = int64_t{3} * dot;
  const int64_t wordFloor = int64_t{7} * dot;
  if (!HasFarnsworth(Sound)) {
    // For a positive dot the word gap is the larger, so this one check covers both casts:
    // 306783378 passes, 306783379 throws.
    if (wordFloor > std::numeric_limits<int32_t>::max())
      throw EIntOverflow("gap between words too long (over 2147483647 ticks or milliseconds)");
    g.InterChar = static_cast<int32_t>(charFloor);
    g.InterWord = static_cast<int32_t>(wordFloor);
    return g;
  }
  const TMorseSeconds s = MorseSeconds(Sound);
  g.InterChar = RoundGap(s.InterChar, unitsPerSecond, charFloor);
  // Taking InterChar as a further floor keeps SilenceTable's entry 4, InterWord - InterChar, from
  // going negative.
  g.InterWord = RoundGap(s.InterWord, unitsPerSecond, std::max<int64_t>(wordFloor, g.InterChar));
  return g;
}

}  // namespace zandrel
