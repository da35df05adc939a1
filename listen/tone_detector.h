// The detector: from audio samples to the tones of one Morse signal. The pitch
// is found as the strongest steady line of the spectrum; a narrow detector
// follows it (the signal mixed down to 0 Hz and summed over a window of about
// half a dot, a filter matched to the dot), and a threshold halfway between
// the tracked noise and tone levels, with hysteresis, finds the edges.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zandrel {

// The lowest and highest pitch looked for when none is given.
inline constexpr double MIN_PITCH_HZ = 100.0;
inline constexpr double MAX_PITCH_HZ = 2000.0;

// The power spectrum of a stretch of audio, summed frame by frame.
class TSpectrum {
 public:
  explicit TSpectrum(int32_t rate);
  void Add(const float* samples, std::size_t count);

  struct TPeak {
    double Hz = 0;        // the line's frequency (0: none)
    double Contrast = 0;  // its power over the band's median power
  };
  // The strongest line between lo and hi Hz, and whether it stands out of the
  // noise (Strong); a line must stand further out the fewer frames were summed.
  TPeak Strongest(double lo, double hi) const;
  bool Strong(const TPeak& peak) const;
  std::size_t Frames() const { return FFrames; }

 private:
  int32_t FRate;
  std::size_t FSize;  // the frame, a power of two
  std::vector<float> FWindow;
  std::vector<float> FPending;
  std::vector<std::complex<double>> FWork;
  std::vector<double> FPower;
  std::size_t FFrames = 0;
};

// Mixes the audio down from the pitch and sums it in frames of about a
// millisecond, then over a window of W frames: each frame gives the amplitude
// of the tone at the pitch over the last W frames.
class TNarrowDetector {
 public:
  TNarrowDetector(int32_t rate, double pitchHz, int window);
  // Calls out(amplitude) once a frame.
  void Add(const float* samples, std::size_t count, const std::function<void(double)>& out);
  // Calls out(sum) once a frame, the window's sum of the mixed-down signal
  // (scaled so that its length is the amplitude).
  void AddComplex(const float* samples, std::size_t count,
                  const std::function<void(std::complex<double>)>& out);
  double FrameSeconds() const { return FFrameSeconds; }
  int Window() const { return static_cast<int>(FRing.size()); }

 private:
  int FHop;
  double FFrameSeconds;
  std::complex<double> FRot, FOsc{1.0, 0.0};
  std::complex<double> FAcc{};
  int FInHop = 0;
  std::vector<std::complex<double>> FRing;
  std::size_t FRingPos = 0;
  std::complex<double> FSum{};
  int FSinceExact = 0;
};

// The keying decision on the amplitude stream: levels of noise and tone
// tracked, a threshold halfway with hysteresis, each edge placed where the
// amplitude crossed the halfway level (between frames) less half the window.
// Tones shorter than minTone are dropped and gaps shorter than minGap closed,
// the neighbourhood of each edge deciding.
class TKeying {
 public:
  struct TParams {
    double FrameSeconds = 0.001;
    int Window = 1;    // the detector's window, frames
    double Noise = 0;  // first noise and tone amplitudes
    double Tone = 1;
    double MinTone = 0;       // seconds
    double MinGap = 0;        // seconds
    double LevelSeconds = 1;  // how fast the levels follow
    // When above 0: the tone level also sinks to the highest amplitude of the
    // last this many frames when that stands clearly out of the noise (a
    // fading tone is followed down even while its elements stay below the
    // threshold), and the noise level follows only what lies below the tone
    // level's lower half; longer than a word gap and a tone.
    int EnvelopeFrames = 0;
  };
  using TToneOut = std::function<void(double start, double end)>;
  TKeying(const TParams& params, TToneOut out);
  void Amplitude(double a);
  void Finish();
  void SetMinLengths(double minTone, double minGap) {
    FP.MinTone = minTone;
    FP.MinGap = minGap;
  }
  double NoiseLevel() const { return FNoise; }
  double ToneLevel() const { return FTone; }

 private:
  void RawTone(double start, double end);
  double EdgeTime(double mid) const;

  TParams FP;
  TToneOut FOut;
  double FNoise, FTone;
  bool FOn = false;
  int64_t FOffFrames = 0;  // frames since the last tone
  int64_t FFrame = 0;
  double FPrev = 0;
  double FStart = 0, FEnd = 0;
  bool FRoseHere = false;  // the last crossing while off was upward (FStart is its)
  bool FHavePending = false;
  double FPendStart = 0, FPendEnd = 0;
  // The envelope: the highest amplitude of each stretch of a window's length,
  // for the last EnvelopeFrames frames.
  std::vector<double> FPeaks;
  std::size_t FPeakPos = 0;
  double FPeak = 0;
  int FInPeak = 0;
};

}  // namespace zandrel
