#include "listen/tone_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel {

namespace {

// An in-place radix-2 FFT; a.size() is a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1, 0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

}  // namespace

TSpectrum::TSpectrum(int32_t rate) : FRate(rate), FSize(256) {
  // Lines about 5 Hz apart at any rate.
  while (static_cast<double>(FSize) < rate / 5.0) FSize <<= 1;
  FWindow.resize(FSize);
  for (std::size_t i = 0; i < FSize; ++i)
    FWindow[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / FSize));
  FWork.resize(FSize);
  FPower.assign(FSize / 2, 0.0);
  FPending.reserve(FSize);
}

void TSpectrum::Add(const float* samples, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, FSize - FPending.size());
    FPending.insert(FPending.end(), samples, samples + n);
    samples += n;
    count -= n;
    if (FPending.size() < FSize) break;
    for (std::size_t i = 0; i < FSize; ++i) FWork[i] = FPending[i] * FWindow[i];
    Fft(FWork);
    for (std::size_t i = 0; i < FSize / 2; ++i) FPower[i] += std::norm(FWork[i]);
    ++FFrames;
    FPending.clear();
  }
}

TSpectrum::TPeak TSpectrum::Strongest(double lo, double hi) const {
  const double binHz = static_cast<double>(FRate) / static_cast<double>(FSize);
  const auto first = static_cast<std::size_t>(std::max(1.0, std::floor(lo / binHz)));
  const auto last = std::min(FSize / 2 - 2, static_cast<std::size_t>(std::ceil(hi / binHz)));
  TPeak peak;
  if (FFrames == 0 || first >= last) return peak;
  std::size_t best = first;
  for (std::size_t i = first; i <= last; ++i)
    if (FPower[i] > FPower[best]) best = i;
  // The noise: the median of a wide band around the line.
  const double wideLo = std::max(lo, std::min(150.0, lo)), wideHi = std::max(hi, 1600.0);
  const auto a = static_cast<std::size_t>(std::max(1.0, wideLo / binHz));
  const auto b = std::min(FSize / 2 - 1, static_cast<std::size_t>(wideHi / binHz));
  std::vector<double> band(FPower.begin() + static_cast<std::ptrdiff_t>(a),
                           FPower.begin() + static_cast<std::ptrdiff_t>(b));
  std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                   band.end());
  const double median = band[band.size() / 2];
  if (!(FPower[best] > 0)) return peak;
  // The line's centre from the parabola through the log powers around it.
  const double y0 = std::log(FPower[best - 1] + 1e-300), y1 = std::log(FPower[best]),
               y2 = std::log(FPower[best + 1] + 1e-300);
  const double den = y0 - 2 * y1 + y2;
  const double shift = den < 0 ? std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5) : 0.0;
  peak.Hz = (static_cast<double>(best) + shift) * binHz;
  peak.Contrast = median > 0 ? FPower[best] / median : 1e9;
  return peak;
}

bool TSpectrum::Strong(const TPeak& peak) const {
  if (FFrames == 0 || peak.Hz <= 0) return false;
  // Noise alone: the strongest of some hundreds of lines, each the mean of
  // FFrames squares, stands about 1 + 4 / sqrt(FFrames) over the median.
  const double need = std::max(2.0, 1.0 + 8.0 / std::sqrt(static_cast<double>(FFrames)));
  return peak.Contrast >= need;
}

TNarrowDetector::TNarrowDetector(int32_t rate, double pitchHz, int window)
    : FHop(std::max(1, static_cast<int>(std::lround(rate / 1000.0)))),
      FFrameSeconds(FHop / static_cast<double>(rate)),
      FRot(std::polar(1.0, -2 * std::numbers::pi * pitchHz / rate)),
      FRing(static_cast<std::size_t>(std::max(1, window))) {}

void TNarrowDetector::Add(const float* samples, std::size_t count,
                          const std::function<void(double)>& out) {
  AddComplex(samples, count, [&out](std::complex<double> z) { out(std::abs(z)); });
}

void TNarrowDetector::AddComplex(const float* samples, std::size_t count,
                                 const std::function<void(std::complex<double>)>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    FAcc += static_cast<double>(samples[i]) * FOsc;
    FOsc *= FRot;
    if (++FInHop < FHop) continue;
    FInHop = 0;
    FOsc /= std::abs(FOsc);  // no drift of the oscillator's length
    // The window's sum, kept by adding the new frame and taking the oldest
    // away, summed afresh now and then so that rounding does not build up.
    FSum += FAcc - FRing[FRingPos];
    FRing[FRingPos] = FAcc;
    FRingPos = (FRingPos + 1) % FRing.size();
    FAcc = {};
    if (++FSinceExact >= 4096) {
      FSinceExact = 0;
      FSum = {};
      for (const auto& z : FRing) FSum += z;
    }
    out(FSum / static_cast<double>(FRing.size() * static_cast<std::size_t>(FHop)));
  }
}

TKeying::TKeying(const TParams& params, TToneOut out)
    : FP(params), FOut(std::move(out)), FNoise(params.Noise), FTone(params.Tone) {
  if (FP.EnvelopeFrames > 0)
    FPeaks.assign(static_cast<std::size_t>(
                      std::max(2, (FP.EnvelopeFrames + FP.Window - 1) / std::max(1, FP.Window))),
                  params.Tone);
}

void TKeying::Amplitude(double a) {
  const double fs = FP.FrameSeconds;
  const double mid = 0.5 * (FNoise + FTone);
  const double hyst = 0.12 * (FTone - FNoise);
  const double t = static_cast<double>(FFrame) * fs;  // when FPrev was taken
  // Where the amplitude crossed the halfway level in this frame, if it did.
  const bool up = FPrev < mid && a >= mid, down = FPrev >= mid && a < mid;
  const double cross = (up || down) ? t + fs * (mid - FPrev) / (a - FPrev) : 0.0;
  const double delay = 0.5 * FP.Window * fs;
  if (!FOn) {
    if (up) FStart = cross - delay;
    if (up || down) FRoseHere = up;
    if (a >= mid + hyst) {
      // From the last upward crossing. The levels move between frames (the
      // tone level sinks in a long silence), so a rising tone can find the
      // halfway level already below it: no crossing, and the start is this
      // frame's, not the tone's before.
      if (!FRoseHere) FStart = t - delay;
      FOn = true;
      FRoseHere = false;
    }
  } else {
    if (down) FEnd = cross - delay;
    if (a < mid - hyst) {  // to the last downward crossing
      FOn = false;
      RawTone(FStart, std::max(FEnd, FStart));
    }
  }
  // The levels follow slowly, each from the frames on its side.
  const double k = std::min(1.0, fs / FP.LevelSeconds);
  if (FOn) {
    FTone += k * (a - FTone);
    FOffFrames = 0;
  } else {
    // Only what is clearly below the tone is noise: a faded tone not heard
    // must not lift the noise level toward it.
    if (FPeaks.empty() || a < FNoise + 0.55 * (FTone - FNoise)) FNoise += k * (a - FNoise);
    // A long silence may be a tone faded below the threshold: the tone level
    // sinks slowly toward the noise until tones are heard again.
    if (++FOffFrames > 12 * FP.Window) FTone += 0.25 * k * (2 * FNoise - FTone);
  }
  if (!FPeaks.empty()) {
    FPeak = std::max(FPeak, a);
    if (++FInPeak >= std::max(1, FP.Window)) {
      FPeaks[FPeakPos] = FPeak;
      FPeakPos = (FPeakPos + 1) % FPeaks.size();
      FPeak = 0;
      FInPeak = 0;
    }
    // Nothing as loud as the tone level for a while, but something well out
    // of the noise: the tone has faded (by up to 20 dB), the level follows it
    // down within a few dots. A pause (the envelope down in the noise) leaves
    // the level as it is.
    const double envelope = *std::max_element(FPeaks.begin(), FPeaks.end());
    if (envelope < FTone && envelope > 3 * FNoise && envelope > 0.1 * FTone)
      FTone += std::min(1.0, 0.5 / FP.Window) * (envelope - FTone);
  }
  if (FTone < FNoise * 1.5) FTone = FNoise * 1.5;
  FPrev = a;
  ++FFrame;
}

void TKeying::RawTone(double start, double end) {
  if (FHavePending && start - FPendEnd < FP.MinGap) {
    FPendEnd = end;  // a dropout inside one tone
    return;
  }
  if (FHavePending && FPendEnd - FPendStart >= FP.MinTone) FOut(FPendStart, FPendEnd);
  FHavePending = true;
  FPendStart = start;
  FPendEnd = end;
}

void TKeying::Finish() {
  if (FOn) {
    FOn = false;
    RawTone(FStart, static_cast<double>(FFrame) * FP.FrameSeconds);
  }
  if (FHavePending && FPendEnd - FPendStart >= FP.MinTone) FOut(FPendStart, FPendEnd);
  FHavePending = false;
}

}  // namespace zandrel
