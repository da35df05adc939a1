#include "morse/length_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace zandrel {

std::map<uint64_t, uint64_t> THistogram::All() const {
  std::map<uint64_t, uint64_t> all = FMore;
  for (std::size_t i = 0; i < FUsed; ++i)
    if (FFew[i].second != 0) all[FFew[i].first] += FFew[i].second;
  return all;
}

void THistogram::Add(uint64_t len, uint64_t count) {
  for (std::size_t i = 0; i < FUsed; ++i)
    if (FFew[i].first == len && (FFew[i].second != 0 || i != 0)) {
      FFew[i].second += count;
      return;
    }
  if (const auto it = FMore.find(len); it != FMore.end()) {
    it->second += count;
    return;
  }
  AddNew(len);
  Add(len, count - 1);
}

void THistogram::AddNew(uint64_t len) {
  if (FFew[0].second == 0) {  // the first length
    FFew[0] = {len, 1};
    return;
  }
  if (FUsed < FFew.size()) {
    FFew[FUsed++] = {len, 1};
    return;
  }
  ++FMore[len];
  if (FMore.size() > MAX_LENGTHS)
    throw ENotMorseError(std::string("not Morse: more than 65536 different ") + FWhat + " lengths");
}

namespace {

std::string Dots(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

}  // namespace

TThresholds Analyse(const TLengthStats& s) {
  if (s.Tones.empty()) throw ENotMorseError("no notes in the MIDI file: nothing to decode");
  const double tmin = static_cast<double>(s.Tones.begin()->first);
  const double tmax = static_cast<double>(s.Tones.rbegin()->first);
  if (tmin <= 0) throw ENotMorseError("not Morse: a note of no length");
  double sum = 0, n = 0;
  for (const auto& [len, count] : s.Tones) {
    const double l = static_cast<double>(len);
    sum += (l < 2 * tmin ? l : l / 3) * static_cast<double>(count);
    n += static_cast<double>(count);
  }
  TThresholds t;
  t.Dot = sum / n;
  if (tmax < 2 * tmin) {
    // Tones of one length: dots, unless the gaps say dashes (a dash's symbol
    // gap is a third of it).
    const double tone = t.Dot;
    if (!s.Gaps.empty() && static_cast<double>(s.Gaps.begin()->first) < 0.6 * tone)
      t.Dot = tone / 3;
  }
  const double d = t.Dot;
  t.DashFrom = t.CharFrom = 2 * d;
  for (const auto& [len, count] : s.Tones) {
    const double r = static_cast<double>(len) / d;
    if (!((r >= 0.5 && r <= 1.6) || (r >= 2.2 && r <= 4.2)))
      throw ENotMorseError("not Morse: a note lasts " + Dots(r) +
                           " dots, neither a dot (1) nor a dash (3)");
  }
  // The long gaps: the character gap (c), the word gap (7/3 c), and runs of
  // word gaps.
  std::vector<double> longs;
  bool anyMid = false;  // a gap of 2.2 to 5 dots: a standard character gap
  for (const auto& [len, count] : s.Gaps) {
    const double r = static_cast<double>(len) / d;
    if (r >= 2.2) {
      longs.push_back(static_cast<double>(len));
      if (r < 5) anyMid = true;
    } else if (!(r >= 0.5 && r <= 1.6)) {
      throw ENotMorseError("not Morse: a silence of " + Dots(r) +
                           " dots, neither the gap inside a sign (1) nor one between signs "
                           "(3 or more)");
    }
  }
  // The character gap is the shortest long gap, unless that is exactly seven
  // dots and nothing says otherwise: then it is the word gap of standard Morse
  // (a text of one-letter words), whose character gap is three dots (a
  // stretched gap is seldom exactly seven dots). What says otherwise: a gap 7/3
  // as long (its word gap; runs of word gaps are whole multiples of it) or a
  // standard character gap.
  double g = 3 * d;
  if (!longs.empty()) {
    g = *std::min_element(longs.begin(), longs.end());
    bool wordOfIt = false;
    for (const double l : longs)
      if (l / g >= 2.2 && l / g <= 2.5) wordOfIt = true;
    const bool exactlySeven = std::fabs(g / d - 7) < 0.01;
    // Runs of standard word gaps are whole multiples of the word gap.
    bool multiples = true;
    for (const double l : longs)
      if (std::fabs(l / g - std::round(l / g)) > 0.1) multiples = false;
    if (exactlySeven && !anyMid && !wordOfIt && multiples) g = 3 * d;
  }
  // Word gaps are 7/3 of the character gap (Farnsworth keeps the ratio):
  // halfway between lies 5/3 of it.
  t.WordFrom = g * 5 / 3;
  return t;
}

uint64_t LongestBelow(double t) {
  if (!(static_cast<double>(std::numeric_limits<uint64_t>::max()) >= t))
    return std::numeric_limits<uint64_t>::max();  // every length is below (or t is NaN)
  // Found by halving: below at lo, not at hi.
  uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (static_cast<double>(mid) < t ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace zandrel
