#include "listen/element_viterbi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel {

namespace {

// Steps a dot is cut into.
constexpr double STEPS_PER_DOT = 6;
// The share of the time a Morse signal is keyed, at most (PARIS: 22 of 50
// dots; a run of dashes more): the level found from it errs low, not high.
constexpr double DUTY = 0.7;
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
// A run of elements that is no sign: rare (a sign of another table, a
// mistake of the sender), far less likely than one that is.
constexpr double NO_SIGN = -9;
// Paths this much less likely than the best to the same boundary are not
// followed on.
constexpr double BEAM = 30;

// log I0(x), x >= 0 (Abramowitz and Stegun 9.8.1, and the asymptotic series);
// logX: log(x) where known (x >= 3.75).
double LogI0(double x, double logX) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(
        1 + t * (3.5156229 +
                 t * (3.0899424 +
                      t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  // log(1 + y), y < 0.04, within 2e-5.
  const double r = 1 / x, y = r * (0.125 + r * 0.0703125);
  return x - 0.5 * (std::log(2 * std::numbers::pi) + logX) + y * (1 - 0.5 * y);
}

// log(e^a + e^b).
double LogAdd(double a, double b) {
  if (a < b) std::swap(a, b);
  return b <= NONE ? a : a + std::log1p(std::exp(b - a));
}

}  // namespace

// A path reaches a cell: the best is kept (with Sum, all are added up, and the
// best still leads back).
void TElementViterbi::Reach(TCell& cell, double v, int32_t len, int16_t from) const {
  if (FP.Sum) {
    const double total = LogAdd(cell.Score, v);
    if (v > cell.Best) {
      cell.Best = v;
      cell.Len = len;
      cell.From = from;
    }
    cell.Score = total;
  } else if (v > cell.Score) {
    cell = {v, len, from, v};
  }
}

int TElementViterbi::StepFrames(const TParams& params) {
  if (params.StepFrames > 0) return params.StepFrames;
  return std::max(1,
                  static_cast<int>(std::lround(params.Dot / STEPS_PER_DOT / params.FrameSeconds)));
}

TElementViterbi::TElementViterbi(const TParams& params, TToneOut out)
    : FP(params),
      FOut(std::move(out)),
      FFramesPerStep(StepFrames(params)),
      FStepSeconds(FFramesPerStep * params.FrameSeconds),
      FNoise(std::max(params.NoisePower, 1e-30)),
      FTone(std::max(params.ToneAmplitude, 1e-15)),
      FLogLouder(std::log(params.Louder)) {
  FDotSteps = FDotStart = params.Dot / FStepSeconds;
  FCharSteps = (params.CharGap > 0 ? params.CharGap / FStepSeconds : 3 * FDotSteps);
  FCharSteps = FCharStart = std::max(FCharSteps, 2.4 * FDotSteps);
  FTablesDot = FDotSteps;
  FWordSteps = params.WordGap > 0 ? params.WordGap / FStepSeconds : FCharSteps * 7 / 3;
  FWordSteps = std::max(FWordSteps, 1.5 * FCharSteps);
  FLook = std::max(1, static_cast<int>(std::lround(params.LookDots * FDotSteps)));
  FLag = std::max<int64_t>(8, std::lround(LAG_DOTS * FDotSteps));
  FEvery = std::max<int64_t>(1, std::lround(EVERY_DOTS * FDotSteps));
  // The longest segment while the speed stays within its bounds.
  const double slow = FDotSteps * DRIFT;
  FMaxSeg =
      static_cast<int>(std::ceil(std::max({10 * slow, 1.4 * FWordSteps * DRIFT, 5.5 * slow})));
  // The code tree.
  FTree.resize(1);
  std::vector<std::string> codes = params.Codes;
  if (codes.empty())
    for (int len = 1; len <= 7; ++len)
      for (int bits = 0; bits < (1 << len); ++bits) {
        std::string c;
        for (int i = len - 1; i >= 0; --i) c += (bits >> i & 1) ? '-' : '.';
        codes.push_back(c);
      }
  for (const std::string& code : codes) {
    if (code.empty() || code.find_first_not_of(".-") != std::string::npos) continue;
    std::size_t n = 0;
    for (const char e : code) {
      const int k = e == '-' ? 1 : 0;
      if (FTree[n].Child[k] < 0) {
        FTree[n].Child[k] = static_cast<int16_t>(FTree.size());
        TNode child;
        child.Parent = static_cast<int16_t>(n);
        child.Dash = k == 1;
        FTree.push_back(child);
      }
      n = static_cast<std::size_t>(FTree[n].Child[k]);
    }
    FTree[n].Sign = true;
  }
  FRing.resize(static_cast<std::size_t>(FLag + FEvery + 2 * FMaxSeg + 2 * FLook + 64));
  for (TStep& st : FRing) {
    st.Tone.resize(FTree.size());
    st.Elem.resize(FTree.size());
  }
  Tables();
  At(0).Word.Score = 0;
  At(0).Best = 0;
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
      const double z = std::log(x / centre[c]) / (SPREAD[c] * FP.Spread);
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
  // Lengths far less likely than the class's likeliest are not searched, nor
  // a dot of more than 2.5 dots, a dash of less than 1.4 or a gap inside a
  // sign of more than 2.5.
  for (int c = 0; c < CLASSES; ++c) {
    const std::vector<double>& t = FDur[c];
    const double top = *std::max_element(t.begin(), t.end());
    FLo[c] = static_cast<int>(t.size());
    FHi[c] = 0;
    for (int d = 1; d < static_cast<int>(t.size()); ++d)
      if (t[static_cast<std::size_t>(d)] > top - 20) {
        FLo[c] = std::min(FLo[c], d);
        FHi[c] = d;
      }
  }
  FHi[DOT] = std::min(FHi[DOT], static_cast<int>(std::ceil(2.5 * FDotSteps)));
  FHi[ELEM] = std::min(FHi[ELEM], static_cast<int>(std::ceil(2.5 * FDotSteps)));
  FLo[DASH] = std::max(FLo[DASH], static_cast<int>(std::floor(1.4 * FDotSteps)));
  FHi[WORD] = FMaxGap;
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

// The best path to boundary b for each kind of its last segment.
void TElementViterbi::Advance(int64_t b) {
  TStep& here = At(b);
  const std::size_t nodes = FTree.size();
  for (std::size_t n = 0; n < nodes; ++n) here.Tone[n] = here.Elem[n] = TCell{};
  here.Char = here.Word = TCell{};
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
  // The level is not known exactly: the tone at it or somewhat louder.
  const double mix[2] = {amp, FP.Louder * amp};

  // Tones. The sum is taken coherently over stretches of CoherentDots (counted
  // back from the tone's end) and these are added as powers: a pitch a little
  // off, or drifting, turns the phase over a long tone, and must not cut it in
  // two.
  const int64_t maxTone = std::min<int64_t>(std::max(FHi[DOT], FHi[DASH]), b);
  const int64_t block = std::max<int64_t>(1, std::lround(FP.CoherentDots * FDotSteps));
  double whole[2] = {0, 0};  // the blocks complete so far
  for (int64_t d = 1; d <= maxTone; ++d) {
    const int64_t blockEnd = b - (d - 1) / block * block;
    const TStep& from = At(b - d);
    const double s = std::sqrt(std::norm(At(blockEnd).Prefix - from.Prefix));
    const double x0 = 2 * mix[0] * s * inv, x1 = FP.Louder * x0;
    const double logX0 = x1 >= 3.75 ? std::log(std::max(x0, 1e-300)) : 0.0;
    double l[2] = {whole[0] + LogI0(x0, logX0), whole[1] + LogI0(x1, logX0 + FLogLouder)};
    if (d % block == 0)
      for (int k = 0; k < 2; ++k) whole[k] = l[k];
    const auto di = static_cast<std::size_t>(d);
    const double dur[2] = {d >= FLo[DOT] && d <= FHi[DOT] ? FDur[DOT][di] : NONE,
                           d >= FLo[DASH] && d <= FHi[DASH] ? FDur[DASH][di] : NONE};
    if (dur[0] <= NONE && dur[1] <= NONE) continue;
    const double n = static_cast<double>(d * FFramesPerStep);
    for (int k = 0; k < 2; ++k) l[k] -= n * mix[k] * mix[k] * inv;
    const double llr =
        std::max(l[0], l[1]) + std::log1p(std::exp(-std::abs(l[0] - l[1]))) - std::numbers::ln2;
    // The first element of a sign, after a gap between signs or words.
    const bool afterChar = from.Char.Score >= from.Word.Score;
    const double start = FP.Sum ? LogAdd(from.Char.Score, from.Word.Score)
                                : std::max(from.Char.Score, from.Word.Score);
    for (int k = 0; k < 2; ++k) {
      const int16_t child = FTree[0].Child[k];
      if (child < 0 || dur[k] <= NONE || start <= NONE) continue;
      const double v = start + llr + dur[k];
      Reach(here.Tone[static_cast<std::size_t>(child)], v, static_cast<int32_t>(d),
            static_cast<int16_t>(afterChar ? -2 : -1));
    }
    // A later element, after a gap inside the sign.
    const double cut = from.Best - BEAM;
    for (std::size_t p = 1; p < nodes; ++p) {
      const double g = from.Elem[p].Score;
      if (g < cut || g <= NONE) continue;
      for (int k = 0; k < 2; ++k) {
        const int16_t child = FTree[p].Child[k];
        if (child < 0 || dur[k] <= NONE) continue;
        const double v = g + llr + dur[k];
        Reach(here.Tone[static_cast<std::size_t>(child)], v, static_cast<int32_t>(d), 0);
      }
    }
  }
  // Gaps inside a sign, after a tone at a node with somewhere to go.
  const int64_t maxElem = std::min<int64_t>(FHi[ELEM], b);
  for (std::size_t n = 1; n < nodes; ++n) {
    if (FTree[n].Child[0] < 0 && FTree[n].Child[1] < 0) continue;
    TCell& cell = here.Elem[n];
    for (int64_t d = FLo[ELEM]; d <= maxElem; ++d) {
      const TStep& from = At(b - d);
      const double t = from.Tone[n].Score;
      if (t < from.Best - BEAM || t <= NONE) continue;
      Reach(cell, t + FDur[ELEM][static_cast<std::size_t>(d)], static_cast<int32_t>(d), 0);
    }
  }
  // Gaps between signs and words, after a tone that ends a sign; a pause.
  const int64_t maxGap = std::min<int64_t>(FMaxGap, b);
  for (int64_t d = 1; d <= maxGap; ++d) {
    const TStep& from = At(b - d);
    const auto di = static_cast<std::size_t>(d);
    if (from.SignEnd > NONE) {
      if (d >= FLo[CHAR] && d <= FHi[CHAR]) {
        Reach(here.Char, from.SignEnd + FDur[CHAR][di], static_cast<int32_t>(d), from.SignNode);
      }
      if (d >= FLo[WORD]) {
        Reach(here.Word, from.SignEnd + FDur[WORD][di], static_cast<int32_t>(d), from.SignNode);
      }
    }
    if (from.Word.Score > NONE)
      Reach(here.Word, from.Word.Score + FPause, static_cast<int32_t>(d), -1);
  }
  here.SignEnd = NONE;
  here.SignNode = -1;
  double signBest = NONE;
  here.Best = std::max(here.Char.Score, here.Word.Score);
  for (std::size_t n = 1; n < nodes; ++n) {
    here.Best = std::max({here.Best, here.Tone[n].Score, here.Elem[n].Score});
    const double v = here.Tone[n].Score + (FTree[n].Sign ? 0.0 : NO_SIGN);
    if (here.Tone[n].Score <= NONE) continue;
    if (v > signBest) {
      signBest = v;
      here.SignNode = static_cast<int16_t>(n);
    }
    here.SignEnd = FP.Sum ? LogAdd(here.SignEnd, v) : signBest;
  }
}

// The best path to the last boundary searched, traced back; the segments that
// ended FLag steps ago (all of them at the end) are decided and given out.
void TElementViterbi::Decide(bool all) {
  const int64_t end = FDone - 1;
  const int64_t limit = all ? end : end - FLag;
  if (limit <= FCommitted) return;
  enum : int { TONE, INSIDE, BETWEEN, PAUSE };
  struct TSeg {
    int Cls;
    int64_t Start, End;
  };
  std::vector<TSeg> path;
  // Where the best path ends.
  const TStep& last = At(end);
  int kind = PAUSE, node = 0;
  double best = last.Word.Score;
  if (last.Char.Score > best) {
    best = last.Char.Score;
    kind = BETWEEN;
  }
  for (std::size_t n = 1; n < FTree.size(); ++n) {
    if (last.Tone[n].Score > best) {
      best = last.Tone[n].Score;
      kind = TONE;
      node = static_cast<int>(n);
    }
    if (last.Elem[n].Score > best) {
      best = last.Elem[n].Score;
      kind = INSIDE;
      node = static_cast<int>(n);
    }
  }
  for (int64_t t = end; t > FCommitted;) {
    const TStep& st = At(t);
    const auto ni = static_cast<std::size_t>(node);
    const TCell& cell = kind == TONE      ? st.Tone[ni]
                        : kind == INSIDE  ? st.Elem[ni]
                        : kind == BETWEEN ? st.Char
                                          : st.Word;
    if (cell.Len <= 0) break;
    const int cls = kind == TONE      ? (FTree[ni].Dash ? DASH : DOT)
                    : kind == INSIDE  ? ELEM
                    : kind == BETWEEN ? CHAR
                                      : WORD;
    path.push_back({cls, t - cell.Len, t});
    t -= cell.Len;
    if (kind == TONE) {
      const int parent = FTree[ni].Parent;
      if (parent > 0) {
        kind = INSIDE;
        node = parent;
      } else {
        kind = cell.From == -2 ? BETWEEN : PAUSE;
      }
    } else if (kind == INSIDE) {
      kind = TONE;
    } else if (cell.From >= 0) {
      kind = TONE;
      node = cell.From;
    } else {
      kind = PAUSE;
    }
  }
  FBest = best;
  if (FP.Sum) {
    FBest = LogAdd(last.Word.Score, last.Char.Score);
    for (std::size_t n = 1; n < FTree.size(); ++n)
      FBest = LogAdd(FBest, LogAdd(last.Tone[n].Score, last.Elem[n].Score));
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
    const double follow = FP.FollowSpeed ? FOLLOW : 0.0;
    if (s.Cls == DOT || s.Cls == ELEM) FDotSteps += follow * (d - FDotSteps);
    if (s.Cls == DASH) FDotSteps += follow * (d / 3 - FDotSteps);
    FDotSteps = std::clamp(FDotSteps, FDotStart / DRIFT, FDotStart * DRIFT);
    if (s.Cls == CHAR) FCharSteps += follow * (d - FCharSteps);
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
