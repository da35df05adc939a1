#include "morse/morse_decoder.h"

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// How far one length moves the length of its kind toward itself: enough to
// follow a change of speed within a few signs, little enough that a single
// uneven tone (or a noisy one) does not throw the next one.
constexpr double FOLLOW = 0.12;
// The most symbols of any sign of the tables (SOS, as a prosign).
constexpr std::size_t MAX_SIGN = 9;
// A gap from two dots on ends a sign (the first lengths held).
constexpr double CHAR_FROM = 2;
// The character gap, in dots, stays within these bounds.
constexpr double MIN_CHAR_DOTS = 2.4, MAX_CHAR_DOTS = 1e6;

double Mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += v[i];
  return sum / static_cast<double>(to - from);
}

}  // namespace

TMorseDecoder::TMorseDecoder() : TMorseDecoder(TOptions{}) {}

TMorseDecoder::TMorseDecoder(TOptions options, const TSignText::TSink* sink)
    : FTable(std::make_unique<const std::unordered_map<std::string, std::string>>(
          ReverseTable(options.extended))),
      FText(*FTable, sink) {
  if (options.whole) {
    FWhole = TWhole::HOLDING;
  } else if (options.dotHint > 0) {
    FStarted = true;
    Seed(options.dotHint, options.charGapHint > 0 ? options.charGapHint / options.dotHint : 3);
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
  if (soFar < CharFrom()) return;
  FText.EndSign();
  if (soFar >= WordFrom()) {
    FText.Space();
    FText.PutSpaceNow();
  }
}

bool TMorseDecoder::Finish() {
  switch (FWhole) {
    case TWhole::OFF:
      if (!FStarted && FAnyTone) Start(true);
      FText.EndSign();
      return true;
    case TWhole::SECOND:
      FText.EndSign();
      FText.Flush();
      return true;
    case TWhole::HOLDING:
      StartWhole();
      break;
    case TWhole::FIRST:
    case TWhole::GAVE_UP:
      break;
  }
  if (FWhole == TWhole::FIRST) {
    FText.EndSign();
    FText.Flush();
    CountLast();
  }
  FStats.Done();
  const TThresholds all = Analyse(FStats);  // throws for a recording that is no Morse
  if (FWhole == TWhole::FIRST && !FMisplaced && Holds(all)) return true;
  // The text of the first thresholds is not the recording's: once more with
  // the whole recording's.
  FText.Restart();
  FStats = TLengthStats{};
  Fix(all);
  FWhole = TWhole::SECOND;
  return false;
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
  Seed(dot, charDots);
  std::vector<std::pair<bool, double>> held;
  held.swap(FHeld);
  for (const auto& [gap, length] : held) gap ? SortGap(length) : SortTone(length);
}

// The lengths of each kind, from a dot and a character gap in dots.
void TMorseDecoder::Seed(double dot, double charDots) {
  charDots = std::clamp(charDots, MIN_CHAR_DOTS, MAX_CHAR_DOTS);
  FDotTone = FElemGap = dot;
  FDashTone = 3 * dot;
  FCharGap = charDots * dot;
  FWordGap = FCharGap * 7 / 3;
  Update();
}

// The dot and the bias of what sends: a detector (or a key) may lengthen each
// tone and shorten each gap by the same amount, so dot = u + b, dash = 3u + b,
// the gap inside a sign u - b.
void TMorseDecoder::Update() {
  FDot = std::max(1e-300, 0.5 * (0.5 * (FDashTone - FDotTone) + 0.5 * (FDotTone + FElemGap)));
  FBias = std::clamp(0.5 * (FDotTone - FElemGap), -0.5 * FDot, 0.5 * FDot);
}

double TMorseDecoder::CharFrom() const {
  return 2 * FDot - FBias;
}

// Between signs or between words: the nearer of the two on a log scale.
double TMorseDecoder::WordFrom() const {
  return std::max(std::sqrt(FCharGap * FWordGap), 4.5 * FDot - FBias);
}

void TMorseDecoder::SortTone(double length) {
  ++FTones;
  if (length < 0.4 * FDotTone || length > 1.8 * FDashTone) ++FMisfits;
  const double from = 0.25 * std::sqrt(FDotTone * FDashTone) + 0.375 * (FDotTone + FDashTone);
  if (length < from) {
    FText.Symbol(false);
    FDotTone += FOLLOW * (std::clamp(length, 0.5 * FDotTone, from) - FDotTone);
  } else {
    FText.Symbol(true);
    FDashTone += FOLLOW * (std::clamp(length, from, 1.6 * FDashTone) - FDashTone);
  }
  // The dash stays between two and four dots.
  FDashTone = std::clamp(FDashTone, 2.2 * FDotTone, 4 * FDotTone);
  Update();
}

void TMorseDecoder::SortGap(double length) {
  const double charFrom = CharFrom();
  if (length < charFrom) {
    FElemGap += FOLLOW * (std::clamp(length, 0.3 * FDot, charFrom) - FElemGap);
    Update();
    // No sign is that long: a character gap not heard (in noise).
    if (FText.Symbols() > MAX_SIGN) FText.EndSign();
    return;
  }
  FText.EndSign();
  const double wordFrom = WordFrom();
  if (length < wordFrom) {
    FCharGap += FOLLOW * (length - FCharGap);
  } else {
    FText.Space();
    // A run of word gaps (or the end of a stream) says nothing of the word gap.
    if (length < 4 * FWordGap) FWordGap += FOLLOW * (length - FWordGap);
  }
  FCharGap =
      std::clamp(FCharGap, std::max(MIN_CHAR_DOTS * FDot, 3 * FDot - FBias), MAX_CHAR_DOTS * FDot);
  FWordGap = std::max(FWordGap, FCharGap * 7 / 3);
}

void TMorseDecoder::WholeTone(uint64_t len) {
  switch (FWhole) {
    case TWhole::SECOND:
      FText.Symbol(len > FDashAbove);
      break;
    case TWhole::HOLDING:
      FStats.Tone(len);
      FHeldUnits.emplace_back(false, len);
      if (FHeldUnits.size() >= WHOLE_PREFIX) StartWhole();
      break;
    case TWhole::GAVE_UP:
      FStats.Tone(len);
      break;
    case TWhole::FIRST:  // sorted inline
      ToneUnits(len);
      break;
    case TWhole::OFF:
      break;
  }
}

void TMorseDecoder::WholeGap(uint64_t len) {
  switch (FWhole) {
    case TWhole::SECOND:
      SortGapUnits(len);
      break;
    case TWhole::HOLDING:
      FStats.Gap(len);
      FHeldUnits.emplace_back(true, len);
      if (FHeldUnits.size() >= WHOLE_PREFIX) StartWhole();
      break;
    case TWhole::GAVE_UP:
      FStats.Gap(len);
      break;
    case TWhole::FIRST:  // sorted inline
      GapUnits(len);
      break;
    case TWhole::OFF:
      break;
  }
}

// A tone or gap that is not the last of its kind: counted, sorted, and the
// last of its kind from now on.
void TMorseDecoder::NewTone(uint64_t len) {
  FStats.Tone(len);
  const bool dash = len > FDashAbove;
  TLast& last = FLastTone[dash ? 1 : 0];
  if (last.Count != 0) {
    FMisplaced = FMisplaced || last.Len == NO_LENGTH;
    FStats.ToneLengths.Add(last.Len, last.Count);
  }
  last = {len, 0};
  FText.Symbol(dash);
}

void TMorseDecoder::NewGap(uint64_t len) {
  FStats.Gap(len);
  const std::size_t kind = len <= FCharAbove ? 0 : (len <= FWordAbove ? 1 : 2);
  TLast& last = FLastGap[kind];
  if (last.Count != 0) {
    FMisplaced = FMisplaced || last.Len == NO_LENGTH;
    FStats.GapLengths.Add(last.Len, last.Count);
  }
  last = {len, 0};
  SortGapUnits(len);
}

// The lengths counted in FLastTone and FLastGap go to FStats.
void TMorseDecoder::CountLast() {
  for (TLast& last : FLastTone)
    if (last.Count != 0) {
      FMisplaced = FMisplaced || last.Len == NO_LENGTH;
      FStats.ToneLengths.Add(last.Len, last.Count);
    }
  for (TLast& last : FLastGap)
    if (last.Count != 0) {
      FMisplaced = FMisplaced || last.Len == NO_LENGTH;
      FStats.GapLengths.Add(last.Len, last.Count);
    }
  FLastTone = {};
  FLastGap = {};
}

// The thresholds of the first lengths, which are then sorted; when those are
// no Morse, the whole recording decides (and is fed again).
void TMorseDecoder::StartWhole() {
  TLengthStats sofar;
  for (const auto& [gap, len] : FHeldUnits) (gap ? sofar.GapLengths : sofar.ToneLengths).Add(len);
  sofar.Done();
  std::vector<std::pair<bool, uint64_t>> held;
  held.swap(FHeldUnits);
  try {
    FFirst = Analyse(sofar);
  } catch (const ENotMorseError&) {
    FWhole = TWhole::GAVE_UP;
    return;
  }
  Fix(FFirst);
  FWhole = TWhole::FIRST;
  for (const auto& [gap, len] : held) gap ? SortGapUnits(len) : FText.Symbol(len > FDashAbove);
}

void TMorseDecoder::Fix(const TThresholds& t) {
  FDot = t.Dot;
  FDashAbove = LongestBelow(t.DashFrom);
  FCharAbove = LongestBelow(t.CharFrom);
  FWordAbove = LongestBelow(t.WordFrom);
}

// Whether the first thresholds sort every length counted as t does.
bool TMorseDecoder::Holds(const TThresholds& t) const {
  for (const auto& [len, count] : FStats.Tones) {
    const double l = static_cast<double>(len);
    if ((l >= FFirst.DashFrom) != (l >= t.DashFrom)) return false;
  }
  for (const auto& [len, count] : FStats.Gaps) {
    const double g = static_cast<double>(len);
    const int a = g < FFirst.CharFrom ? 0 : (g < FFirst.WordFrom ? 1 : 2);
    const int b = g < t.CharFrom ? 0 : (g < t.WordFrom ? 1 : 2);
    if (a != b) return false;
  }
  return true;
}

}  // namespace zandrel
