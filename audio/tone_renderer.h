// The practice tone: a clean sine for every dot and dash, shaped by a
// raised-cosine rise and fall so that no edge clicks, and exact silence between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/morse_schedule.h"
#include "audio/sample_source.h"
#include "morse/sound.h"
#include "text/text_source.h"

namespace zandrel {

// The ranges the tone's settings are checked against.
inline constexpr int32_t MIN_SAMPLE_RATE = 8000;
inline constexpr int32_t MAX_SAMPLE_RATE = 192000;
inline constexpr double MIN_TONE_HZ = 20.0;
inline constexpr double DEFAULT_RISE_SECONDS = 0.005;
inline constexpr double MAX_RISE_SECONDS = 0.1;
inline constexpr double DEFAULT_VOLUME = 0.5;

// The frequency of a MIDI note in equal temperament with A4 (note 69) at 440 Hz:
// 698.46 Hz for F5 (77).
double NoteFrequency(int32_t note);

// Band conditions for practice files and as a decoder's test bench; all off by
// default, when the tone is rendered exactly as without them.
struct TBandConditions {
  bool Noise = false;         // white Gaussian noise over the whole file
  double SnrDb = 0;           // the key-down tone's power over the noise's within 3 kHz
  double FadingDb = 0;        // slow fading: the tone sinks by up to this much (0: none)
  double FadingRateHz = 0.1;  // fades a second
  double FistPercent = 0;     // each element's and gap's length varied at random, sd % of a dot
  uint64_t Seed = 0;          // the same file for the same seed

  bool Any() const { return Noise || FadingDb > 0 || FistPercent > 0; }
};

// The noise bandwidth the SNR is measured in.
inline constexpr double SNR_BANDWIDTH_HZ = 3000.0;

// How a text sounds as audio.
struct TToneParams {
  TMorseSound Sound;                          // speeds (WPM, Farnsworth) and the note
  double ToneHz = 0;                          // the sine's frequency; 0: that of Sound.NoteNumber
  double RiseSeconds = DEFAULT_RISE_SECONDS;  // each of the rise and the fall, 0..MAX_RISE_SECONDS
  int32_t SampleRate = DEFAULT_SAMPLE_RATE;   // MIN_SAMPLE_RATE..MAX_SAMPLE_RATE
  double Volume = DEFAULT_VOLUME;             // the tone's peak, 0..1 of full scale
  TBandConditions Band;                       // noise, fading, hand-keyed timing

  // The tone's frequency: ToneHz, or the note's when ToneHz is 0.
  double Frequency() const { return ToneHz > 0 ? ToneHz : NoteFrequency(Sound.NoteNumber); }
};

// The frequency of a dot (dash false) or a dash: Frequency(), the dashes a
// Sound.DahNote away from it by the interval from Sound.NoteNumber.
double ElementFrequency(const TToneParams& params, bool dash);

// Throws ERangeError naming the setting when the tone cannot be rendered: a
// rate outside MIN..MAX_SAMPLE_RATE, a frequency below MIN_TONE_HZ or at or
// above half the rate, a rise outside 0..MAX_RISE_SECONDS, a volume outside 0..1,
// band conditions out of their ranges (SNR -60..100 dB, fading 0..60 dB at
// 0.001..10 Hz, fist 0..100 %).
void CheckToneParams(const TToneParams& params);

// Renders a text as mono samples (-1..1), block by block, in the order asked:
// a pull renderer, so the same object feeds a file writer or an audio callback.
// Every tone starts at phase 0 on its scheduled sample and lasts to its end
// sample; a tone shorter than a rise and a fall rises for half its length and
// falls for the other half. Dashes sound at ElementFrequency, and a sign's
// first element is louder by AccentVelocity / Velocity when the sound has an
// accent. Memory is the same for any length of text.
// With band conditions, every element's length is varied (fist), the tone
// fades, and noise is added to every sample; where the noise would pass full
// scale, tone and noise are scaled down together (the SNR stays).
class TToneRenderer final : public TSampleSource {
 public:
  // Checks the params (CheckToneParams). The source is read from where it is.
  // The sound ends with a word gap after the last tone unless told.
  TToneRenderer(TTextSource& text, const TToneParams& params,
                ETrailingGap trailing = ETrailingGap::Word);

  // Fills out with up to count samples; returns how many (0: the text is over).
  std::size_t Render(float* out, std::size_t count) override;

  // Samples rendered so far.
  int64_t Position() const { return FPos; }

 private:
  const std::vector<float>& Shape(int64_t length, bool dash, bool first);
  void ApplyBand(float* out, std::size_t count, int64_t firstSample);
  double Gauss();

  TToneParams FParams;
  TMorseSchedule FSchedule;
  TAudioElement FElement;  // the element being rendered
  int64_t FStart = 0;      // its first sample
  int64_t FPos = 0;
  const std::vector<float>* FTone = nullptr;  // its samples when it is a tone
  // Rendered tones by length in samples: a dot and a dash take at most two
  // lengths each on the sample clock, so a handful covers any text.
  struct TCached {
    int64_t Length;
    int Kind;  // 2: a dash on the dah note; 1: accented
    std::vector<float> Samples;
  };
  std::vector<TCached> FCache;
  std::size_t FEvict = 0;
  // Band conditions.
  std::mt19937_64 FRng;
  int64_t FSchedEnd = 0;    // where the schedule put the element's end
  double FJitter = 0;       // the fist's deviation, samples
  double FNoiseSd = 0;      // the noise's deviation, full scale
  double FScale = 1;        // tone and noise together
  double FFadePhase = 0;    // radians
  bool FHaveSpare = false;  // Box-Muller gives two at a time
  double FSpare = 0;
};

// A tone keyed from On to Off, in microseconds on any clock.
struct TTimedTone {
  int64_t On = 0;
  int64_t Off = 0;
};

// Renders tones at given times, as a keyer sounded them: the first tone starts
// at sample 0, every other one at its time after it, each as long as it was
// (rounded to the sample, at least one), shaped as TToneRenderer shapes a tone
// (phase 0 at its start, the raised-cosine rise and fall, the volume), at
// params' frequency; then a word gap of silence at params' speed. Tones that
// overlap the one before them start where it ends. Band conditions are not
// applied.
class TTimedToneRenderer final : public TSampleSource {
 public:
  // Checks the params (CheckToneParams).
  TTimedToneRenderer(std::vector<TTimedTone> tones, const TToneParams& params);

  std::size_t Render(float* out, std::size_t count) override;

  // All the samples it renders.
  int64_t Samples() const { return FTotal; }

 private:
  struct TSpan {
    int64_t Start, End;
  };
  std::vector<TSpan> FSpans;  // in samples
  TToneParams FParams;
  double FStep = 0;   // radians a sample
  int64_t FRise = 0;  // samples
  int64_t FTotal = 0;
  int64_t FPos = 0;
  std::size_t FNext = 0;  // the first span not wholly rendered
};

}  // namespace zandrel
