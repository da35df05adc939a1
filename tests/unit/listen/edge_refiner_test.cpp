#include "listen/edge_refiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zandrel {
namespace {

struct TTone {
  double Start, End;
};

// Tones of a sine at hz, each rising and falling over rise seconds (a raised
// cosine inside the tone), silence between; noise of the given deviation over
// all (a fixed generator, the same each run).
std::vector<float> Render(const std::vector<TTone>& tones, double hz, int rate, double rise,
                          double noise = 0) {
  const double length = tones.back().End + 0.5;
  std::vector<float> s(static_cast<std::size_t>(length * rate));
  uint32_t seed = 7;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = (static_cast<double>(i) + 0.5) / rate;
    double gain = 0;
    for (const TTone& tone : tones) {
      if (t < tone.Start || t >= tone.End) continue;
      const double edge = std::min(t - tone.Start, tone.End - t);
      gain = edge < rise ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / rise) : 1.0;
    }
    double n = 0;
    for (int k = 0; k < 12; ++k) {  // about Gaussian
      seed = seed * 1664525u + 1013904223u;
      n += static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
    }
    s[i] = static_cast<float>(0.5 * gain * std::sin(2 * std::numbers::pi * hz * t) + noise * n);
  }
  return s;
}

// Dots and dashes at 25 WPM, their edges off the sample grid.
std::vector<TTone> Keyed() {
  std::vector<TTone> tones;
  double t = 0.1003;
  for (int units : {1, 3, 1, 1, 3, 3, 1}) {
    tones.push_back({t, t + units * 0.048});
    t += (units + (tones.size() % 3 == 0 ? 3 : 1)) * 0.048;
  }
  return tones;
}

TEST(EdgeRefiner, MeasuresEachEdgeWhereTheKeyMoved) {
  const std::vector<TTone> tones = Keyed();
  for (const auto& [hz, rate, rise] : {std::tuple{300.0, 8000, 0.005},
                                       {700.0, 16000, 0.0},
                                       {1200.0, 48000, 0.002},
                                       {500.0, 11025, 0.01}}) {
    const std::vector<float> s = Render(tones, hz, rate, rise);
    TEdgeRefiner edges(rate, hz, 5);
    edges.Add(s.data(), s.size());
    for (std::size_t i = 0; i < tones.size(); ++i) {
      // The decision's edges: a few milliseconds off, either way.
      const double off = (i % 2 ? 1 : -1) * 0.004;
      const TEdgeRefiner::TEdges got = edges.Refine(tones[i].Start + off, tones[i].End - off);
      EXPECT_NEAR(got.Start, tones[i].Start, 0.001) << hz << " Hz, tone " << i;
      EXPECT_NEAR(got.End, tones[i].End, 0.001) << hz << " Hz, tone " << i;
    }
  }
}

TEST(EdgeRefiner, KeepsTheRoughEdgesWhereTheNoiseHidesThem) {
  const std::vector<TTone> tones = Keyed();
  // The tone's amplitude 0.5 against noise of deviation about 0.3 a sample.
  const std::vector<float> s = Render(tones, 700, 8000, 0.005, 0.3);
  TEdgeRefiner edges(8000, 700, 5);
  edges.Add(s.data(), s.size());
  for (const TTone& tone : tones) {
    const TEdgeRefiner::TEdges got = edges.Refine(tone.Start + 0.003, tone.End + 0.003);
    EXPECT_EQ(got.Start, tone.Start + 0.003);
    EXPECT_EQ(got.End, tone.End + 0.003);
  }
}

TEST(EdgeRefiner, KeepsOnlyTheLastSecondsAndTheRoughEdgesOfOlderTones) {
  const std::vector<TTone> tones = Keyed();
  std::vector<float> s = Render(tones, 700, 8000, 0.005);
  s.resize(s.size() + 8000 * 3, 0.0f);  // three seconds more
  TEdgeRefiner edges(8000, 700, 2);
  const std::size_t capacity = edges.Capacity();
  EXPECT_LE(static_cast<double>(capacity) * edges.FrameSeconds(), 2.01);
  edges.Add(s.data(), s.size());
  EXPECT_EQ(edges.Capacity(), capacity);
  const TEdgeRefiner::TEdges got = edges.Refine(tones[0].Start + 0.003, tones[0].End);
  EXPECT_EQ(got.Start, tones[0].Start + 0.003);
  EXPECT_EQ(got.End, tones[0].End);
}

}  // namespace
}  // namespace zandrel
