#include "morse/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "morse/errors.h"

namespace zandrel {

namespace {

// The note value as a fraction of a quarter note: 4 / Denominator times the
// feel, kept as numerator and denominator so that whole ticks are exact.
void QuarterFraction(const TGrid& grid, int64_t& num, int64_t& den) {
  num = 4;
  den = grid.Denominator;
  if (grid.Feel == EGridFeel::Triplet) {
    num *= 2;
    den *= 3;
  } else if (grid.Feel == EGridFeel::Dotted) {
    num *= 3;
    den *= 2;
  }
}

// Rounds x up to a whole number, where x a hair above a whole number (from the
// floating-point sums of the Farnsworth rule) counts as that number.
int32_t CeilWhole(double x) {
  const double c = std::ceil(x - 1e-9);
  if (!(c <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    throw EIntOverflow("gap between words too long (over 2147483647 dots)");
  return static_cast<int32_t>(c);
}

}  // namespace

std::optional<TGrid> ParseGrid(std::string_view value) {
  TGrid g;
  if (!value.empty() && (value.back() == 't' || value.back() == '.')) {
    g.Feel = value.back() == 't' ? EGridFeel::Triplet : EGridFeel::Dotted;
    value.remove_suffix(1);
  }
  for (const int32_t d : {4, 8, 16, 32, 64}) {
    if (value == "1/" + std::to_string(d)) {
      g.Denominator = d;
      return g;
    }
  }
  return std::nullopt;
}

std::string GridName(const TGrid& grid) {
  std::string s = "1/" + std::to_string(grid.Denominator);
  if (grid.Feel == EGridFeel::Triplet) s += 't';
  if (grid.Feel == EGridFeel::Dotted) s += '.';
  return s;
}

int32_t GridTicks(const TGrid& grid, int32_t PPQ) {
  int64_t num = 0, den = 1;
  QuarterFraction(grid, num, den);
  const int64_t ticks = int64_t{PPQ} * num;
  if (den <= 0 || ticks % den != 0 || ticks / den < 1)
    throw ERangeError("the grid " + GridName(grid) + " is not a whole number of ticks at " +
                      std::to_string(PPQ) + " ticks per quarter note");
  return CheckedNarrow(ticks / den, "grid dot too long (over 2147483647 ticks)");
}

double GridSeconds(const TGrid& grid) {
  int64_t num = 0, den = 1;
  QuarterFraction(grid, num, den);
  return 60.0 * static_cast<double>(num) /
         (static_cast<double>(grid.BPM) * static_cast<double>(den));
}

double GridWPM(const TGrid& grid) {
  return 1.2 / GridSeconds(grid);
}

TGridGaps GridGapDots(const TGrid& grid, int32_t FarnsworthWPM) {
  TGridGaps g;
  const double c = GridWPM(grid);
  const double e = static_cast<double>(FarnsworthWPM);
  if (FarnsworthWPM < 1 || !(e < c)) return g;
  // The effective-speed rule: a standard word has 31 units of characters and
  // 19 of gaps; the time added, ta, goes to the gaps, 3/19 of it to a gap
  // between characters and 7/19 to one between words.
  const double ta = (60.0 * c - 37.2 * e) / (e * c);
  const double dot = GridSeconds(grid);
  g.InterCharDots = std::max(3, CeilWhole(3.0 * ta / 19.0 / dot));
  g.InterWordDots = std::max({7, g.InterCharDots, CeilWhole(7.0 * ta / 19.0 / dot)});
  return g;
}

}  // namespace zandrel
