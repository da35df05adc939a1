// Morse on a musical grid: the dot lasts exactly one note value (a 16th, an
// 8th triplet, a dotted 32nd...) at the tempo, instead of coming from a speed
// in words per minute, so that every tone starts and ends on a grid line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// How a note value is played: straight, as a triplet (2/3 of it) or dotted (3/2).
enum class EGridFeel : uint8_t { Straight, Triplet, Dotted };

// The note value of one dot: 1/Denominator of a whole note with its feel.
struct TGrid {
  int32_t Denominator = 0;  // 4, 8, 16, 32 or 64; 0: no grid, the dot comes from WPM
  EGridFeel Feel = EGridFeel::Straight;
  // The tempo the note value is counted at in seconds (playback and audio); a
  // file counts it at the file's own tempo.
  int32_t BPM = 120;
};

// Whether the dot comes from the grid.
constexpr bool HasGrid(const TGrid& grid) {
  return grid.Denominator != 0;
}

// A note value as written: "1/4", "1/8", "1/16", "1/32" or "1/64", optionally
// followed by "t" (triplet) or "." (dotted). Nothing for anything else.
std::optional<TGrid> ParseGrid(std::string_view value);

// The note value as ParseGrid reads it ("1/16t").
std::string GridName(const TGrid& grid);

// The dot in ticks at PPQ ticks per quarter note: PPQ × 4 / Denominator, times
// 2/3 for a triplet or 3/2 dotted. Throws ERangeError naming the value and the
// PPQ when that is not a whole number of ticks (at least one).
int32_t GridTicks(const TGrid& grid, int32_t PPQ);

// The dot in seconds at grid.BPM (beats per minute, a beat a quarter note):
// 240 / (BPM × Denominator), times 2/3 or 3/2.
double GridSeconds(const TGrid& grid);

// The speed in words per minute a dot of the grid would have: 1200 / dot in ms.
double GridWPM(const TGrid& grid);

// The gaps between characters and words in whole dots of the grid: 3 and 7;
// with an effective speed (FarnsworthWPM from 1 to below GridWPM) stretched by
// the Farnsworth rule with GridWPM as the character speed, each rounded up to
// whole dots.
struct TGridGaps {
  int32_t InterCharDots = 3;
  int32_t InterWordDots = 7;
};
TGridGaps GridGapDots(const TGrid& grid, int32_t FarnsworthWPM);

}  // namespace zandrel
