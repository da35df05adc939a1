// The gaps between characters and words in a renderer's own unit (ticks of a
// file, milliseconds of playback), and what each silence of the text walk
// lasts in that unit.
#pragma once

#include <array>
#include <cstdint>

#include "morse/sound.h"

namespace zandrel {

// The two gaps that Farnsworth stretches, in a renderer's unit.
struct TGapLengths {
  int32_t InterChar = 3;
  int32_t InterWord = 7;
};

// Without Farnsworth: 3 and 7 times the rounded dot, exactly as always. With
// it: each gap rounded once (to nearest, ties to even) from its exact length
// (MorseSeconds) times unitsPerSecond, so no rounding error builds up over a
// text; never shorter than the unstretched 3 and 7 dots.
// Throws EIntOverflow when a gap leaves signed 32 bits.
TGapLengths RoundGaps(const TMorseSound& Sound, int32_t dot, double unitsPerSecond);

// The length of each silence the text walk reports (Silence(units), units 1, 2,
// 4 or 7), indexed by units: 1 the gap inside a character, 2 the rest of the
// character gap, 4 the rest of the word gap after a character, 7 a whole word
// gap. Without Farnsworth each entry is exactly units × dot.
constexpr std::array<int32_t, 8> SilenceTable(int32_t dot, const TGapLengths& gaps) {
  std::array<int32_t, 8> t{};
  for (int32_t u = 0; u < 8; ++u) t[static_cast<std::size_t>(u)] = u * dot;
  t[2] = gaps.InterChar - dot;
  t[4] = gaps.InterWord - gaps.InterChar;
  t[7] = gaps.InterWord;
  return t;
}

}  // namespace zandrel
