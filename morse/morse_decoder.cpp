#include "morse/morse_decoder.h"

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// How far one length moves the dot or the character gap toward what it shows:
// enough to follow a change of speed within a few signs, little enough that a
// single uneven tone does not throw the next one.
constexpr double FOLLOW = 0.25;
// A tone from this many dots on is a dash: between a dot (1) and a dash (3),
// evenly on a log scale, so that a speed change of half as fast again either
// way still sorts the first tones at the new speed.
const double DASH_FROM = std::sqrt(3.0);
// A gap from two dots on ends a sign.
constexpr double CHAR_FROM = 2;
// A word gap is 7/3 of the character gap: from 5/3 of it on, a gap is one.
constexpr double WORD_FROM = 5.0 / 3;
// The character gap, in dots, stays within these bounds.
constexpr double MIN_CHAR_DOTS = 2.4, MAX_CHAR_DOTS = 1e6;

double Mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += v[i];
  return sum / static_cast<double>(to - from);
}

}  // namespace

TMorseDecoder::TMorseDecoder() : TMorseDecoder(TOptions{}) {}

TMorseDecoder::TMorseDecoder(TOptions options)
    : FTable(std::make_unique<const std::unordered_map<std::string, std::string>>(
          ReverseTable(options.extended))),
      FText(*FTable) {
  if (options.dotHint > 0) {
    FDot = options.dotHint;
    FStarted = true;
  }
}

void TMorseDecoder::Tone(double length) {
  if (!(length > 0) || !std::isfinite(length)) return;
  FAnyTone = true;
  if (FStarted) {
    SortTone(length);
    return;
  }
  Hold(false, length);
  if (++FHeldTones >= START_TONES) Start(FHeldTones >= MAX_HELD_TONES);
}

void TMorseDecoder::Gap(double length) {
  if (!FAnyTone) return;  // silence before the first tone
  if (!(length >= 0) || !std::isfinite(length)) return;
  if (FStarted)
    SortGap(length);
  else
    Hold(true, length);
}

void TMorseDecoder::Silence(double soFar) {
  if (!FStarted || !FAnyTone) return;  // the dot is not known yet: the gap decides later
  if (!(soFar >= 0)) return;
  const double dots = soFar / FDot;
  if (dots < CHAR_FROM) return;
  FText.EndSign();
  if (dots >= WORD_FROM * FCharDots) {
    FText.Space();
    FText.PutSpaceNow();
  }
}

void TMorseDecoder::Finish() {
  if (!FStarted && FAnyTone) Start(true);
  FText.EndSign();
}

std::string TMorseDecoder::TakeText() {
  std::string text(FText.Text());
  FText.Clear();
  return text;
}

double TMorseDecoder::Dot() const {
  return FDot;
}

void TMorseDecoder::Hold(bool gap, double length) {
  FHeld.emplace_back(gap, length);
}

// The first dot and character gap, from the lengths held, which are then
// sorted. Unless final, nothing happens while the gaps leave it open whether
// the character gap is seven dots or three (see below).
void TMorseDecoder::Start(bool final) {
  std::vector<double> tones, gaps;
  // A gap held last followed the last tone: the end of the stream, whose
  // silence says nothing about the rhythm.
  std::size_t n = FHeld.size();
  if (n != 0 && FHeld[n - 1].first) --n;
  for (std::size_t i = 0; i < n; ++i) (FHeld[i].first ? gaps : tones).push_back(FHeld[i].second);
  std::sort(tones.begin(), tones.end());
  std::sort(gaps.begin(), gaps.end());
  double dot = 0, charDots = 3;
  // Dots and dashes part where the sorted tone lengths jump most (by 1.6 or
  // more: a dash is three dots).
  std::size_t split = tones.size();
  double jump = 1.6;
  for (std::size_t i = 1; i < tones.size(); ++i)
    if (tones[i] / tones[i - 1] >= jump) {
      jump = tones[i] / tones[i - 1];
      split = i;
    }
  if (split < tones.size()) {
    double sum = 0;
    for (std::size_t i = 0; i < tones.size(); ++i) sum += i < split ? tones[i] : tones[i] / 3;
    dot = sum / static_cast<double>(tones.size());
  } else {
    // Tones of one length: dots, unless the gaps inside signs are a third of
    // them (dashes).
    const double tone = Mean(tones, 0, tones.size());
    dot = !gaps.empty() && gaps.front() < 0.6 * tone ? tone / 3 : tone;
  }
  // The character gap: the shortest gaps of two dots or more, those within
  // half as much again of the shortest.
  const auto longFrom = std::lower_bound(gaps.begin(), gaps.end(), CHAR_FROM * dot);
  if (longFrom != gaps.end()) {
    const std::size_t first = static_cast<std::size_t>(longFrom - gaps.begin());
    std::size_t last = first;
    while (last < gaps.size() && gaps[last] <= 1.5 * gaps[first]) ++last;
    const double charGap = Mean(gaps, first, last);
    charDots = charGap / dot;
    // Seven dots and no gap of three to five dots: the word gaps of a text of
    // one-letter words, or the stretched character gaps of Farnsworth timing.
    // A gap 7/3 as long says Farnsworth; without one the lengths are held on
    // (up to MAX_HELD_TONES tones), and at the end they are one-letter words.
    if (charDots > 6 && charDots < 8) {
      bool wordOfIt = false;
      for (std::size_t i = first; i < gaps.size(); ++i) {
        const double r = gaps[i] / charGap;
        if (r >= 2 && r <= 2.7) wordOfIt = true;
      }
      if (!wordOfIt) {
        if (!final) return;
        charDots = 3;
      }
    }
    charDots = std::clamp(charDots, MIN_CHAR_DOTS, MAX_CHAR_DOTS);
  }
  FStarted = true;
  FDot = dot;
  FCharDots = charDots;
  std::vector<std::pair<bool, double>> held;
  held.swap(FHeld);
  for (const auto& [gap, length] : held) gap ? SortGap(length) : SortTone(length);
}

void TMorseDecoder::SortTone(double length) {
  const bool dash = length >= DASH_FROM * FDot;
  FText.Symbol(dash);
  FDot += FOLLOW * ((dash ? length / 3 : length) - FDot);
}

void TMorseDecoder::SortGap(double length) {
  const double dots = length / FDot;
  if (dots < CHAR_FROM) return;
  FText.EndSign();
  if (dots >= WORD_FROM * FCharDots) {
    FText.Space();
    // A word gap moves the character gap as 3/7 of it would; a run of them
    // (or the end of a stream) says nothing of it.
    const double asChar = dots * 3 / 7;
    if (asChar <= 1.5 * FCharDots) FCharDots += FOLLOW * (asChar - FCharDots);
  } else {
    FCharDots += FOLLOW * (dots - FCharDots);
  }
  FCharDots = std::clamp(FCharDots, MIN_CHAR_DOTS, MAX_CHAR_DOTS);
}

}  // namespace zandrel
