#include "listen/element_viterbi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel {

namespace {

// Steps a dot is cut into.
constexpr double STEPS_PER_DOT = 8;
// The share of the time a Morse signal is keyed, at most (PARIS: 22 of 50
// dots; a run of dashes more): the level found from it errs low, not high.
constexpr double DUTY = 0.7;
// The tone's level is looked for this many dots either side of a step.
constexpr double LOOK_DOTS = 8;
// Decisions: tones that ended this many dots ago are given out, every few dots.
constexpr double LAG_DOTS = 30, EVERY_DOTS = 4;
// The spread (on a log scale) of each class's length, and how often each
// class follows a tone or a gap.
constexpr double SPREAD[5] = {0.3, 0.22, 0.35, 0.25, 0.3};
constexpr double SHARE[5] = {0.55, 0.45, 0.55, 0.33, 0.12};
// How far the speed, the character gap, the tone level and the noise follow
// each length decided.
constexpr double FOLLOW = 0.04;
// The speed may drift to half or twice the speed found.
constexpr double DRIFT = 2;
constexpr double NONE = -1e300;

// log I0(x), x >= 0 (Abramowitz and Stegun 9.8.1, and the asymptotic series).
double LogI0(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(
        1 + t * (3.5156229 +
                 t * (3.0899424 +
                      t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double r = 1 / x;
  return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log1p(r * (0.125 + r * 0.0703125));
}

}  // namespace

TElementViterbi::TElementViterbi(const TParams& params, TToneOut out)
    : FP(params),
      FOut(std::move(out)),
      FFramesPerStep(std::max(
          1, static_cast<int>(std::lround(params.Dot / STEPS_PER_DOT / params.FrameSeconds)))),
      FStepSeconds(FFramesPerStep * params.FrameSeconds),
      FNoise(std::max(params.NoisePower, 1e-30)),
      FTone(std::max(params.ToneAmplitude, 1e-15)) {
  FDotSteps = FDotStart = params.Dot / FStepSeconds;
  FCharSteps = (params.CharGap > 0 ? params.CharGap / FStepSeconds : 3 * FDotSteps);
  FCharSteps = FCharStart = std::max(FCharSteps, 2.4 * FDotSteps);
  FTablesDot = FDotSteps;
  FWordSteps = params.WordGap > 0 ? params.WordGap / FStepSeconds : FCharSteps * 7 / 3;
  FWordSteps = std::max(FWordSteps, 1.5 * FCharSteps);
  FLook = std::max(1, static_cast<int>(std::lround(LOOK_DOTS * FDotSteps)));
  FLag = std::max<int64_t>(8, std::lround(LAG_DOTS * FDotSteps));
  FEvery = std::max<int64_t>(1, std::lround(EVERY_DOTS * FDotSteps));
  // The longest segment while the speed stays within its bounds.
  const double slow = FDotSteps * DRIFT;
  FMaxSeg =
      static_cast<int>(std::ceil(std::max({10 * slow, 1.4 * FWordSteps * DRIFT, 5.5 * slow})));
  FRing.resize(static_cast<std::size_t>(FLag + FEvery + 2 * FMaxSeg + 2 * FLook + 64));
  Tables();
  TStep& first = At(0);
  first.Cell[WORD].Score = 0;
  first.Cell[DOT].Score = 0;
  first.ToneBest = 0;
  first.ToneCls = DOT;
  first.GapBest = 0;
  first.GapCls = WORD;
  FDone = 1;
}

// The log-likelihood of each length of each class (log-normal around its
// centre, normalised over the lengths searched; a word gap may be any length
// from its centre on) and of the class after a tone or a gap.
void TElementViterbi::Tables() {
  FMaxTone = std::min(FMaxSeg, static_cast<int>(std::ceil(5.5 * FDotSteps)));
  FMaxGap =
      std::min(FMaxSeg, static_cast<int>(std::ceil(std::max(10 * FDotSteps, 1.4 * FWordSteps))));
  const double centre[CLASSES] = {FDotSteps, 3 * FDotSteps, FDotSteps, FCharSteps, FWordSteps};
  for (int c = 0; c < CLASSES; ++c) {
    const int n = c <= DASH ? FMaxTone : FMaxGap;
    std::vector<double>& t = FDur[c];
    t.assign(static_cast<std::size_t>(n) + 1, 0.0);
    double sum = 0;
    for (int d = 1; d <= n; ++d) {
      const double x = c == WORD ? std::min(static_cast<double>(d), centre[c]) : d;
      const double z = std::log(x / centre[c]) / SPREAD[c];
      t[static_cast<std::size_t>(d)] = std::exp(-0.5 * z * z) / x;
      sum += t[static_cast<std::size_t>(d)];
    }
    t[0] = NONE;
    for (int d = 1; d <= n; ++d) {
      double& v = t[static_cast<std::size_t>(d)];
      v = v > 0 ? std::log(v / sum) + std::log(SHARE[c]) : NONE;
    }
  }
  FPause = -std::log(static_cast<double>(FMaxGap));
}

void TElementViterbi::Frame(std::complex<double> z) {
  FAcc += z;
  FAccPower += std::norm(z);
  if (++FInStep < FFramesPerStep) return;
  const TStep& last = At(FIn);
  TStep& next = At(FIn + 1);
  next.Prefix = last.Prefix + FAcc;
  next.PowerPrefix = last.PowerPrefix + FAccPower;
  FAcc = {};
  FAccPower = 0;
  FInStep = 0;
  ++FIn;
  while (FDone + FLook <= FIn) Advance(FDone++);
  if (++FSinceDecide >= FEvery) {
    FSinceDecide = 0;
    Decide(false);
  }
}

void TElementViterbi::Finish() {
  while (FDone <= FIn) Advance(FDone++);
  Decide(true);
}

// The best path to boundary b for each class of its last segment.
void TElementViterbi::Advance(int64_t b) {
  TStep& here = At(b);
  for (TCell& c : here.Cell) c = TCell{};
  // The tone's level around b: the power over the noise, over the share keyed;
  // where that says little (deep noise), mostly the level of the tones decided.
  const int64_t lo = std::max<int64_t>(0, b - FLook), hi = std::min(FIn, b + FLook);
  const double frames = static_cast<double>((hi - lo) * FFramesPerStep);
  double a2 = FTone * FTone;
  if (frames > 0) {
    const double local = ((At(hi).PowerPrefix - At(lo).PowerPrefix) / frames - FNoise) / DUTY;
    const double spread = FNoise / std::sqrt(frames) / (DUTY * FTone * FTone) / 0.15;
    const double w = 1 / (1 + spread * spread);
    a2 = w * std::max(local, 0.0) + (1 - w) * a2;
  }
  const double amp = std::sqrt(std::max(a2, 0.0625 * FTone * FTone));
  const double inv = 1 / FNoise;
  // The level is not known exactly: the tone at it or half as loud again.
  const double mix[2] = {amp, 1.5 * amp};

  // The tone's sum is taken coherently over stretches of about a dot (counted
  // back from its end) and these are added as powers: a pitch a little off,
  // or drifting, turns the phase over a long tone, and must not cut it in two.
  const int64_t maxTone = std::min<int64_t>(FMaxTone, b);
  const int64_t block = std::max<int64_t>(1, std::lround(FDotSteps));
  double whole[2] = {0, 0};  // the blocks complete so far
  for (int64_t d = 1; d <= maxTone; ++d) {
    const int64_t blockEnd = b - (d - 1) / block * block;
    const TStep& from = At(b - d);
    const double s = std::abs(At(blockEnd).Prefix - from.Prefix);
    double l[2];
    for (int k = 0; k < 2; ++k) l[k] = whole[k] + LogI0(2 * mix[k] * s * inv);
    if (d % block == 0)
      for (int k = 0; k < 2; ++k) whole[k] = l[k];
    if (from.GapBest <= NONE) continue;
    const double n = static_cast<double>(d * FFramesPerStep);
    for (int k = 0; k < 2; ++k) l[k] -= n * mix[k] * mix[k] * inv;
    const double m = std::max(l[0], l[1]);
    const double llr = m + std::log(0.5 * (std::exp(l[0] - m) + std::exp(l[1] - m)));
    const double base = from.GapBest + llr;
    for (int c : {DOT, DASH}) {
      const double v = base + FDur[c][static_cast<std::size_t>(d)];
      if (v > here.Cell[c].Score) here.Cell[c] = {v, static_cast<int32_t>(d), from.GapCls};
    }
  }
  const int64_t maxGap = std::min<int64_t>(FMaxGap, b);
  for (int64_t d = 1; d <= maxGap; ++d) {
    const TStep& from = At(b - d);
    const auto di = static_cast<std::size_t>(d);
    if (from.ToneBest > NONE)
      for (int c : {ELEM, CHAR, WORD}) {
        const double v = from.ToneBest + FDur[c][di];
        if (v > here.Cell[c].Score) here.Cell[c] = {v, static_cast<int32_t>(d), from.ToneCls};
      }
    // A pause: word gaps strung together.
    const double v = from.Cell[WORD].Score + FPause;
    if (from.Cell[WORD].Score > NONE && v > here.Cell[WORD].Score)
      here.Cell[WORD] = {v, static_cast<int32_t>(d), static_cast<int8_t>(WORD)};
  }
  here.ToneBest = std::max(here.Cell[DOT].Score, here.Cell[DASH].Score);
  here.ToneCls = here.Cell[DOT].Score >= here.Cell[DASH].Score ? DOT : DASH;
  here.GapBest = NONE;
  for (int c : {ELEM, CHAR, WORD})
    if (here.Cell[c].Score > here.GapBest) {
      here.GapBest = here.Cell[c].Score;
      here.GapCls = static_cast<int8_t>(c);
    }
}

// The best path to the last boundary searched, traced back; the segments that
// ended FLag steps ago (all of them at the end) are decided and given out.
void TElementViterbi::Decide(bool all) {
  const int64_t end = FDone - 1;
  const int64_t limit = all ? end : end - FLag;
  if (limit <= FCommitted) return;
  struct TSeg {
    int Cls;
    int64_t Start, End;
  };
  std::vector<TSeg> path;
  int cls = DOT;
  double best = NONE;
  for (int c = 0; c < CLASSES; ++c)
    if (At(end).Cell[c].Score > best) {
      best = At(end).Cell[c].Score;
      cls = c;
    }
  for (int64_t t = end; t > FCommitted && cls >= 0;) {
    const TCell& cell = At(t).Cell[cls];
    if (cell.Len <= 0) break;
    path.push_back({cls, t - cell.Len, t});
    t -= cell.Len;
    cls = cell.Prev;
  }
  std::reverse(path.begin(), path.end());
  for (const TSeg& s : path) {
    if (s.End > limit) break;
    const double d = static_cast<double>(s.End - s.Start);
    const double n = d * FFramesPerStep;
    if (s.Cls <= DASH) {
      const double start = std::max(static_cast<double>(s.Start) * FStepSeconds, FLastToneEnd);
      const double stop = static_cast<double>(s.End) * FStepSeconds;
      if (stop > start) {
        FOut(start, stop, s.Cls == DASH, FLastToneEnd < 0 ? 0.0 : FGapDots);
        FGapDots = 0;
        FLastToneEnd = stop;
      }
      // The tone's level: the coherent sum less what the noise adds.
      const double a2 = (std::norm(At(s.End).Prefix - At(s.Start).Prefix) - n * FNoise) / (n * n);
      if (a2 > 0) FTone += FOLLOW * (std::sqrt(a2) - FTone);
    } else {
      FGapDots += s.Cls == ELEM   ? 1.0
                  : s.Cls == CHAR ? FCharSteps / FDotSteps
                                  : std::max(d, FWordSteps) / FDotSteps;
    }
    if (s.Cls > DASH && d >= 3) {
      // The noise: the power inside a gap, an edge step off either side.
      const double inner =
          (At(s.End - 1).PowerPrefix - At(s.Start + 1).PowerPrefix) / ((d - 2) * FFramesPerStep);
      FNoise += FOLLOW * std::min(1.0, (d - 2) / FDotSteps) * (inner - FNoise);
    }
    // The speed and the character gap follow the lengths decided.
    const double before = FDotSteps;
    if (s.Cls == DOT || s.Cls == ELEM) FDotSteps += FOLLOW * (d - FDotSteps);
    if (s.Cls == DASH) FDotSteps += FOLLOW * (d / 3 - FDotSteps);
    FDotSteps = std::clamp(FDotSteps, FDotStart / DRIFT, FDotStart * DRIFT);
    if (s.Cls == CHAR) FCharSteps += FOLLOW * (d - FCharSteps);
    FCharSteps = std::clamp(FCharSteps, 2.4 * FDotSteps, FCharStart * DRIFT);
    FWordSteps = std::max(FWordSteps, 1.5 * FCharSteps);
    if (FDotSteps != before && std::abs(FDotSteps / FTablesDot - 1) > 0.03) {
      FTablesDot = FDotSteps;
      Tables();
    }
    FCommitted = s.End;
  }
}

}  // namespace zandrel
