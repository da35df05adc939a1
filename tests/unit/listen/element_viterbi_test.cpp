#include "listen/element_viterbi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "morse/morse_decoder.h"

namespace zandrel {
namespace {

constexpr double FRAME = 0.001, DOT = 0.06;

// Gaussian numbers from the generator's own bits (the same on every library).
struct TNoise {
  std::mt19937 Gen;
  explicit TNoise(uint32_t seed) : Gen(seed) {}
  double Uniform() { return (static_cast<double>(Gen()) + 0.5) / 4294967296.0; }
  double Gauss() {
    return std::sqrt(-2 * std::log(Uniform())) * std::cos(2 * std::numbers::pi * Uniform());
  }
};

struct TCase {
  const char* Name;
  double Snr;       // tone power over noise power, one frame
  double FadingDb;  // depth of a slow fade (0.3 Hz)
  double Jitter;    // hand-keyed: each length varied by this share of a dot
};

// The frames a detector gives for a text's codes ("." "-", ' ' between signs,
// '/' between words): each tone of amplitude 1 at a phase of its own, noise
// of power 1/snr.
std::vector<std::complex<double>> Frames(const std::string& codes, const TCase& c, uint32_t seed) {
  TNoise rng(seed);
  std::vector<std::pair<bool, double>> keying{{false, 10}};
  for (const char ch : codes) {
    if (ch == '.' || ch == '-') {
      if (keying.back().first) keying.push_back({false, 1});
      keying.push_back({true, ch == '.' ? 1.0 : 3.0});
    } else {
      keying.push_back({false, ch == ' ' ? 3.0 : 7.0});
    }
  }
  keying.push_back({false, 10});
  const double sigma = c.Snr > 0 ? std::sqrt(0.5 / c.Snr) : 0;
  std::vector<std::complex<double>> out;
  for (const auto& [tone, dots] : keying) {
    const double len = std::max(0.3, dots + c.Jitter * rng.Gauss()) * DOT;
    const std::complex<double> phase = std::polar(1.0, 2 * std::numbers::pi * rng.Uniform());
    for (double t = 0; t < len; t += FRAME) {
      const double time = static_cast<double>(out.size()) * FRAME;
      const double fade =
          std::pow(10.0, -c.FadingDb / 40 * (1 - std::cos(2 * std::numbers::pi * 0.3 * time)));
      std::complex<double> z(sigma * rng.Gauss(), sigma * rng.Gauss());
      if (tone) z += fade * phase;
      out.push_back(z);
    }
  }
  return out;
}

// The text the sequence's decisions read as (as the audio decoder reads them).
std::string Read(const std::vector<std::complex<double>>& frames, const TCase& c,
                 long* tonesOut = nullptr) {
  TElementViterbi::TParams p;
  p.FrameSeconds = FRAME;
  p.Dot = DOT;
  p.NoisePower = c.Snr > 0 ? 1 / c.Snr : 1e-6;
  p.ToneAmplitude = 1;
  TMorseDecoder::TOptions o;
  o.dotHint = DOT;
  TMorseDecoder decoder(o);
  TElementViterbi* seq = nullptr;
  long tones = 0;
  TElementViterbi v(p, [&](double, double, bool dash, double gapDots) {
    const double d = seq->Dot();
    if (gapDots > 0) decoder.Gap(gapDots * d);
    decoder.Tone(dash ? 3 * d : d);
    ++tones;
  });
  seq = &v;
  for (const auto& z : frames) v.Frame(z);
  v.Finish();
  decoder.Finish();
  if (tonesOut) *tonesOut = tones;
  return decoder.TakeText();
}

const char* const TEXT =
    "- .... ./--.- ..- .. -.-. -.-/-... .-. --- .-- -./..-. --- -..-/...-- ..---";
const char* const PLAIN = "THE QUICK BROWN FOX 32";

TEST(ElementViterbi, ReadsTheKeyingInNoiseFadingAndByHand) {
  const TCase cases[] = {
      {"clean", 0, 0, 0},
      {"noisy (about -8 dB in 3 kHz)", 0.5, 0, 0},
      {"fading 10 dB", 4, 10, 0},
      {"hand-keyed 15 %", 10, 0, 0.15},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(Frames(TEXT, c, 7), c), PLAIN) << c.Name;
}

TEST(ElementViterbi, DecidesAsItGoesOnALongStream) {
  // Tones come out while the stream goes on (a fixed delay), not only at its end.
  std::string codes;
  for (int i = 0; i < 20; ++i) codes += std::string(i ? "/" : "") + TEXT;
  const TCase c{"long", 2, 0, 0};
  const auto frames = Frames(codes, c, 3);
  TElementViterbi::TParams p;
  p.FrameSeconds = FRAME;
  p.Dot = DOT;
  p.NoisePower = 1 / c.Snr;
  long before = 0;
  bool finished = false;
  TElementViterbi v(p, [&](double, double end, bool, double) {
    if (!finished) ++before;
    EXPECT_GE(end, 0);
  });
  const std::size_t half = frames.size() / 2;
  for (std::size_t i = 0; i < half; ++i) v.Frame(frames[i]);
  // Half the stream in: all but the last few signs of it decided.
  EXPECT_GT(before, 20 * 58 / 2 - 40);
  for (std::size_t i = half; i < frames.size(); ++i) v.Frame(frames[i]);
  finished = true;
  v.Finish();
  long all = 0;
  EXPECT_EQ(Read(frames, c, &all), [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += std::string(i ? " " : "") + PLAIN;
    return s;
  }());
  EXPECT_EQ(all, 20 * 58);
}

// The likelihood of all paths (Sum) of the same frames under other
// parameters: the sender's speed beats a third, half, twice and three times
// it; a machine's close timing beats a hand's wide one on exact lengths, and
// loses to it on a very uneven hand's (each length off by 40 % of a dot; at
// 20 % the close timing still fits better, the dashes and long gaps being
// steady in proportion).
double Likelihood(const std::vector<std::complex<double>>& frames, const TCase& c, double dot,
                  double spread) {
  TElementViterbi::TParams p;
  p.FrameSeconds = FRAME;
  p.Dot = dot;
  p.NoisePower = 1 / c.Snr;
  p.Spread = spread;
  p.Sum = true;
  p.FollowSpeed = false;
  TElementViterbi v(p, [](double, double, bool, double) {});
  for (const auto& z : frames) v.Frame(z);
  v.Finish();
  return v.LogLikelihood();
}

TEST(ElementViterbi, TheLikeliestParametersAreTheSenders) {
  std::string codes;
  for (int i = 0; i < 4; ++i) codes += std::string(i ? "/" : "") + TEXT;
  const TCase noisy{"noisy", 0.5, 0, 0}, hand{"hand-keyed 40 %", 4, 0, 0.4};
  const auto frames = Frames(codes, noisy, 11);
  const double sender = Likelihood(frames, noisy, DOT, 1);
  for (const double m : {1.0 / 3, 0.5, 2.0, 3.0})
    EXPECT_GT(sender, Likelihood(frames, noisy, DOT * m, 1)) << "a dot of " << DOT * m << " s";
  EXPECT_GT(Likelihood(frames, noisy, DOT, 0.35), sender) << "a machine's timing";
  const auto byHand = Frames(codes, hand, 11);
  EXPECT_GT(Likelihood(byHand, hand, DOT, 1), Likelihood(byHand, hand, DOT, 0.35))
      << "a hand's timing";
}

TEST(ElementViterbi, HearsNothingInNoiseAlone) {
  const TCase c{"noise", 0.5, 0, 0};
  // Half a minute of noise (where some 400 elements would fit): word gaps
  // strung together, a rare tone at most.
  long tones = 0;
  Read(Frames(std::string(60, '/'), c, 5), c, &tones);
  EXPECT_LE(tones, 5);
}

}  // namespace
}  // namespace zandrel
