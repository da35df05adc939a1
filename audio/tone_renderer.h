// The practice tone: a clean sine for every dot and dash, shaped by a
// raised-cosine rise and fall so that no edge clicks, and exact silence between.
#pragma once

#include <cstddef>
#include <cstdint>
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

// How a text sounds as audio.
struct TToneParams {
  TMorseSound Sound;                          // speeds (WPM, Farnsworth) and the note
  double ToneHz = 0;                          // the sine's frequency; 0: that of Sound.NoteNumber
  double RiseSeconds = DEFAULT_RISE_SECONDS;  // each of the rise and the fall, 0..MAX_RISE_SECONDS
  int32_t SampleRate = DEFAULT_SAMPLE_RATE;   // MIN_SAMPLE_RATE..MAX_SAMPLE_RATE
  double Volume = DEFAULT_VOLUME;             // the tone's peak, 0..1 of full scale

  // The tone's frequency: ToneHz, or the note's when ToneHz is 0.
  double Frequency() const { return ToneHz > 0 ? ToneHz : NoteFrequency(Sound.NoteNumber); }
};

// Throws ERangeError naming the setting when the tone cannot be rendered: a
// rate outside MIN..MAX_SAMPLE_RATE, a frequency below MIN_TONE_HZ or at or
// above half the rate, a rise outside 0..MAX_RISE_SECONDS, a volume outside 0..1.
void CheckToneParams(const TToneParams& params);

// Renders a text as mono samples (-1..1), block by block, in the order asked:
// a pull renderer, so the same object feeds a file writer or an audio callback.
// Every tone starts at phase 0 on its scheduled sample and lasts to its end
// sample; a tone shorter than a rise and a fall rises for half its length and
// falls for the other half. Memory is the same for any length of text.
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
  const std::vector<float>& Shape(int64_t length);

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
    std::vector<float> Samples;
  };
  std::vector<TCached> FCache;
  std::size_t FEvict = 0;
};

}  // namespace zandrel
