// The edges of a tone measured precisely: the keying decision finds each tone
// with a detector made for the noise (a window of most of a dot), so its edges
// are roughly right; a second detector with a window of about a millisecond
// keeps the last seconds of the tone's envelope, and each edge is placed where
// that envelope crosses half the tone's level, less half the rise it measures,
// so that the edge is where the key went down or up. Where the envelope is too
// noisy to trust, the rough edge stays.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandrel {

class TEdgeRefiner {
 public:
  // rate: samples a second (> 0); pitchHz: the tone's pitch (above 0, below
  // half the rate); keepSeconds: how far back the envelope is kept (a tone
  // handed to Refine later than this after its end keeps its rough edges).
  // Memory is about keepSeconds * 16 KB, whatever the length of the audio.
  TEdgeRefiner(int32_t rate, double pitchHz, double keepSeconds);

  // The next samples of the audio, in order (the same the decision hears,
  // given here before the decision hears them).
  void Add(const float* samples, std::size_t count);

  struct TEdges {
    double Start, End;  // seconds from the first sample
  };
  // The edges of a tone the decision heard from start to end (seconds,
  // start < end), re-measured each on its own; the rough edge where the
  // envelope does not show it clearly within a third of the tone's length
  // (at most 0.1 s) of it. Tones are handed over in order.
  TEdges Refine(double start, double end);

  // The envelope's frames: their length, and how many are kept.
  double FrameSeconds() const { return FFrameSeconds; }
  std::size_t Capacity() const { return FRing.size(); }

 private:
  // The envelope at frame f (f kept; before the audio, silence) and the time
  // it stands for.
  float At(int64_t f) const {
    return f < 0 ? 0.0F : FRing[static_cast<std::size_t>(f) % FRing.size()];
  }
  double TimeOf(double f) const { return f * FFrameSeconds + FFrameOffset; }
  double FrameAt(double t) const { return (t - FFrameOffset) / FFrameSeconds; }
  bool Kept(int64_t f) const {
    return f < FFrames && FFrames - f <= static_cast<int64_t>(FRing.size());
  }
  // The frame (with its fraction) where the envelope first falls below level
  // (rising: first reaches it), searched from frame from in steps of step
  // (-1: back, +1: forward) for at most span frames; below 0 when it does not.
  double Crossing(int64_t from, int step, int64_t span, double level, bool rising = false) const;
  // How long after the key went down a rise of this 20-80 % span crosses half
  // the level, the rise at most longest seconds.
  double HalfwayFromStart(double span, double longest) const;
  // The median of the kept envelope from frame a to frame b (inclusive).
  double Median(int64_t a, int64_t b);

  int FWindow;  // samples summed: whole half periods of the pitch, about a millisecond
  int FHop;     // samples a frame
  double FFrameSeconds, FFrameOffset;
  // Raised-cosine rises through the window, a RISE_STEP longer each: their
  // 20-80 % span and where they cross half the level (seconds).
  struct TRise {
    double Span, Halfway;
  };
  std::vector<TRise> FRises;
  std::complex<double> FRot, FOsc{1.0, 0.0};
  std::vector<std::complex<double>> FMixed;  // the window's mixed-down samples
  std::size_t FMixedPos = 0;
  std::complex<double> FSum{};
  int64_t FSamples = 0;
  int FInHop = 0;
  std::vector<float> FRing;  // the envelope, a frame each
  int64_t FFrames = 0;       // frames made so far
  double FLastEnd = -1;      // the end of the last tone handed out
  std::vector<float> FWork;
};

}  // namespace zandrel
