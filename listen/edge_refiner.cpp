#include "listen/edge_refiner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel {

namespace {

// The envelope is sampled this often (edges are placed between frames).
constexpr double FRAME_SECONDS = 0.00025;
// The window lasts whole half periods of the pitch (so the mixed-down image at
// twice the pitch sums to nothing), about this long.
constexpr double WINDOW_SECONDS = 0.001;
// The farthest a measured edge may lie from the decision's: this share of the
// tone, and at most this long.
constexpr double REACH_SHARE = 1.0 / 3;
constexpr double MAX_REACH_SECONDS = 0.1;
// How far from the last tone's end the level of the gap is taken.
constexpr double GAP_GUARD_SECONDS = 0.002;
constexpr double GAP_SECONDS = 0.03;
// The tone must stand this far over the gap, and stay this near its level in
// the middle of its length, for its edges to be measured.
constexpr double MIN_CONTRAST = 10;
constexpr double MIN_STEADY = 0.7;
// The rises told apart: raised cosines up to this long, in these steps.
constexpr double MAX_RISE_SECONDS = 0.05, RISE_STEP_SECONDS = 0.0001;

// A raised-cosine rise of length rise (from 0 at time 0 to 1) summed over a
// window of length window ending at t, over the window's length.
double WindowedRise(double rise, double window, double t) {
  // The integral of the rise from 0 to u.
  const auto integral = [rise](double u) {
    if (u <= 0) return 0.0;
    if (u >= rise) return 0.5 * rise + (u - rise);
    return 0.5 * u - rise / (2 * std::numbers::pi) * std::sin(std::numbers::pi * u / rise);
  };
  return (integral(t) - integral(t - window)) / window;
}

// When WindowedRise first reaches level (0..1).
double WindowedRiseAt(double rise, double window, double level) {
  double lo = 0, hi = rise + window;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (WindowedRise(rise, window, mid) < level ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

TEdgeRefiner::TEdgeRefiner(int32_t rate, double pitchHz, double keepSeconds)
    : FWindow(std::max(
          1, static_cast<int>(std::lround(std::max(1.0, std::round(WINDOW_SECONDS * 2 * pitchHz)) *
                                          rate / (2 * pitchHz))))),
      FHop(std::max(1, static_cast<int>(std::lround(FRAME_SECONDS * rate)))),
      FFrameSeconds(FHop / static_cast<double>(rate)),
      // Frame f ends after sample (f + 1) * hop - 1; a step in the tone's level
      // at sample s fills half the window then, when (f + 1) * hop - s is half
      // the window.
      FFrameOffset((FHop - 0.5 * FWindow) / static_cast<double>(rate)),
      FRot(std::polar(1.0, -2 * std::numbers::pi * pitchHz / rate)),
      FMixed(static_cast<std::size_t>(FWindow)),
      FRing(static_cast<std::size_t>(std::ceil(keepSeconds / FFrameSeconds)) + 2) {
  // How a raised-cosine rise of each length looks through the window: the
  // span from 20 % to 80 % of the level, and how far from the rise's start
  // the window (its time the middle of its span) crosses half the level.
  const double window = FWindow / static_cast<double>(rate);
  for (double rise = 0; rise <= MAX_RISE_SECONDS; rise += RISE_STEP_SECONDS) {
    const double r = std::max(rise, 1e-9);
    FRises.push_back({WindowedRiseAt(r, window, 0.8) - WindowedRiseAt(r, window, 0.2),
                      WindowedRiseAt(r, window, 0.5) - 0.5 * window});
  }
}

double TEdgeRefiner::HalfwayFromStart(double span, double longest) const {
  std::size_t k = 1;
  while (k + 1 < FRises.size() && FRises[k].Span < span &&
         static_cast<double>(k) * RISE_STEP_SECONDS < longest)
    ++k;
  const TRise& a = FRises[k - 1];
  const TRise& b = FRises[k];
  const double frac =
      b.Span > a.Span ? std::clamp((span - a.Span) / (b.Span - a.Span), 0.0, 1.0) : 0.0;
  return a.Halfway + frac * (b.Halfway - a.Halfway);
}

void TEdgeRefiner::Add(const float* samples, std::size_t count) {
  const double scale = 2.0 / FWindow;  // the window's sum of a sine: half its amplitude
  for (std::size_t i = 0; i < count; ++i) {
    const std::complex<double> z = static_cast<double>(samples[i]) * FOsc;
    FOsc *= FRot;
    FSum += z - FMixed[FMixedPos];
    FMixed[FMixedPos] = z;
    FMixedPos = (FMixedPos + 1) % FMixed.size();
    ++FSamples;
    if (++FInHop < FHop) continue;
    FInHop = 0;
    FOsc /= std::abs(FOsc);  // no drift of the oscillator's length
    if (FMixedPos == 0) {    // summed afresh now and then: no rounding builds up
      FSum = {};
      for (const auto& m : FMixed) FSum += m;
    }
    FRing[static_cast<std::size_t>(FFrames) % FRing.size()] =
        static_cast<float>(std::abs(FSum) * scale);
    ++FFrames;
  }
}

double TEdgeRefiner::Median(int64_t a, int64_t b) {
  FWork.clear();
  for (int64_t f = a; f <= b; ++f) FWork.push_back(At(f));
  const auto mid = FWork.begin() + static_cast<std::ptrdiff_t>(FWork.size() / 2);
  std::nth_element(FWork.begin(), mid, FWork.end());
  return *mid;
}

double TEdgeRefiner::Crossing(int64_t from, int step, int64_t span, double level,
                              bool rising) const {
  for (int64_t k = 0; k < span; ++k) {
    const int64_t f = from + step * k, g = f + step;  // f on the first side so far
    const double a = At(f), b = At(g);
    if (rising ? b >= level : b < level) {
      // Between the frames, on the straight line through them.
      const double frac = a != b ? std::clamp((a - level) / (a - b), 0.0, 1.0) : 0.0;
      return static_cast<double>(f) + step * frac;
    }
  }
  return -1;
}

TEdgeRefiner::TEdges TEdgeRefiner::Refine(double start, double end) {
  const TEdges rough{start, end};
  const double len = end - start;
  if (!(len > 0)) return rough;
  const double reach = std::min(MAX_REACH_SECONDS, REACH_SHARE * len);
  const auto frame = [this](double t) { return static_cast<int64_t>(std::floor(FrameAt(t))); };
  const auto reachFrames = static_cast<int64_t>(std::ceil(reach / FFrameSeconds)) + 1;
  // The tone's level: the middle half of its length.
  const int64_t p0 = frame(start + 0.25 * len), p1 = std::max(p0, frame(end - 0.25 * len));
  // The gap's level: after the last tone and clear of this one's rise.
  double g1t = start - reach, g0t = std::max(FLastEnd + GAP_GUARD_SECONDS, g1t - GAP_SECONDS);
  if (g1t - g0t < 2 * FFrameSeconds) {  // a short gap: its middle
    g0t = FLastEnd + GAP_GUARD_SECONDS;
    g1t = std::max(0.5 * (FLastEnd + start), g0t + 2 * FFrameSeconds);
  }
  const int64_t g0 = frame(g0t), g1 = frame(g1t);
  const int64_t last = frame(end) + reachFrames + 1;
  if (!Kept(std::min(g0, frame(start - reach) - 1)) || !Kept(last)) return rough;
  const double tone = Median(p0, p1), gap = Median(g0, g1);
  if (!(tone > MIN_CONTRAST * gap) || !(tone > 0)) return rough;
  for (int64_t f = p0; f <= p1; ++f)
    if (At(f) < MIN_STEADY * tone) return rough;

  // Each edge: where the envelope crosses half the way from the gap to the
  // tone, moved out to where the rise began (the key went down there), the
  // rise told by its 20-80 % span as a raised cosine through the window.
  const auto level = [&](double share) { return gap + share * (tone - gap); };
  const auto edge = [&](int64_t from, int step, int64_t span, double& at) {
    const double f50 = Crossing(from, step, span, level(0.5));
    if (f50 < 0) return false;
    // The 20 % and 80 % crossings next to it (not a dip of the noise
    // elsewhere in the tone).
    const auto inner = static_cast<int64_t>(step > 0 ? std::floor(f50) : std::ceil(f50));
    const int64_t room = std::max<int64_t>(1, span - std::abs(inner - from));
    const double f20 = Crossing(inner, step, room, level(0.2));
    const double f80 = Crossing(inner + step, -step, room, level(0.8), true);
    if (f20 < 0 || f80 < 0) return false;
    at = TimeOf(f50) + step * HalfwayFromStart(std::abs(f20 - f80) * FFrameSeconds, 0.5 * len);
    return true;
  };
  TEdges fine{};
  if (!edge(p0, -1, p0 - frame(start - reach), fine.Start) ||
      !edge(p1, +1, frame(end + reach) + 1 - p1, fine.End) ||
      std::abs(fine.Start - start) > reach || std::abs(fine.End - end) > reach ||
      !(fine.End > fine.Start) || fine.Start < FLastEnd) {
    FLastEnd = end;
    return rough;
  }
  FLastEnd = fine.End;
  return fine;
}

}  // namespace zandrel
