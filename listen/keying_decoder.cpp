#include "listen/keying_decoder.h"

#include <algorithm>
#include <cmath>

#include "morse/sign_text.h"

namespace zandrel {

namespace {

// How fast the lengths follow the sender: each new element moves its class's
// length this share of the way.
constexpr double FOLLOW = 0.12;
// The longest sign any table has; a longer run of symbols is no sign.
constexpr std::size_t MAX_CODE = 9;

}  // namespace

TKeyingDecoder::TKeyingDecoder(const TOptions& o) : FRev(ReverseTable(o.Extended)) {
  const double d = o.DotHint > 0 ? o.DotHint : 0.06;
  FDotTone = d;
  FDashTone = 3 * d;
  FElemGap = d;
  FCharGap = o.CharGapHint > 0 ? o.CharGapHint : 3 * d;
  FWordGap = o.WordGapHint > 0 ? o.WordGapHint : 7 * d;
  Update();
}

void TKeyingDecoder::Update() {
  // dot = u + b, dash = 3u + b, gap in a sign = u - b.
  FUnit = std::max(1e-6, 0.5 * (0.5 * (FDashTone - FDotTone) + 0.5 * (FDotTone + FElemGap)));
  FBias = std::clamp(0.5 * (FDotTone - FElemGap), -0.5 * FUnit, 0.5 * FUnit);
}

void TKeyingDecoder::Tone(double t) {
  ++FTones;
  const double thr = 0.5 * (FDotTone + FDashTone);
  if (t < 0.4 * FDotTone || t > 1.8 * FDashTone) ++FMisfits;
  if (t < thr) {
    FCode += '.';
    FDotTone += FOLLOW * (std::clamp(t, 0.5 * FDotTone, thr) - FDotTone);
  } else {
    FCode += '-';
    FDashTone += FOLLOW * (std::clamp(t, thr, 1.6 * FDashTone) - FDashTone);
  }
  // The dash stays between two and four dots.
  FDashTone = std::clamp(FDashTone, 2.2 * FDotTone, 4 * FDotTone);
  Update();
  FStarted = true;
}

void TKeyingDecoder::Gap(double g) {
  if (!FStarted) return;
  const double elemThr = 2 * FUnit - FBias;
  if (g < elemThr) {
    FElemGap += FOLLOW * (std::clamp(g, 0.3 * FUnit, elemThr) - FElemGap);
    Update();
    if (FCode.size() > MAX_CODE) EndSign();
    return;
  }
  // Between signs or between words: the nearer of the two (on a log scale).
  const double wordThr = std::max(std::sqrt(FCharGap * FWordGap), 4.5 * FUnit - FBias);
  if (g < wordThr) {
    FCharGap += FOLLOW * (std::min(g, wordThr) - FCharGap);
    EndSign();
  } else {
    if (g < 4 * FWordGap) FWordGap += FOLLOW * (g - FWordGap);
    EndSign();
    FSpacePending = true;
  }
  FCharGap = std::clamp(FCharGap, 3 * FUnit - FBias, 60 * FUnit);
  FWordGap = std::max(FWordGap, FCharGap * 7.0 / 3.0);
}

void TKeyingDecoder::EndSign() {
  if (FCode.empty()) return;
  if (FSpacePending && FSigns > 0) FText += ' ';
  FSpacePending = false;
  ++FSigns;
  const auto it = FRev.find(FCode);
  if (it != FRev.end()) {
    FText += it->second;
  } else {
    ++FUnknown;
    FText += '<' + FCode + '>';
  }
  FCode.clear();
}

void TKeyingDecoder::Finish() {
  EndSign();
}

std::string TKeyingDecoder::TakeText() {
  std::string s;
  s.swap(FText);
  return s;
}

}  // namespace zandrel
