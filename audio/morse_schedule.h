// The text walk on a sample clock: a text becomes a run of tones and silences
// whose edges fall on whole samples. Every renderer of sound (the tone, the
// embedded synthesizer, the live tone) reads its elements from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morse/morse_map.h"
#include "morse/sound.h"
#include "morse/text_walk.h"
#include "morse/timing.h"
#include "text/text_source.h"

namespace zandrel {

// One element: a tone or a silence that ends at sample End (exclusive) and
// starts where the element before it ended (the first at sample 0).
struct TAudioElement {
  bool Tone = false;
  int64_t End = 0;
};

// What follows the last tone. An audio file ends with at least a word gap of
// silence, so that a decoder reading it takes the last character as ended;
// the live tone ends with the character gap the walk reports.
enum class ETrailingGap { Word, Character };

// Reads a text from a source and hands out its elements one by one, with each
// edge on the sample nearest its ideal time (TSampleClock: rounding never
// accumulates however long the text is).
// Adjacent silences are merged into one element. The text is read in chunks:
// memory stays the same for any length.
class TMorseSchedule {
 public:
  // sampleRate in samples per second (> 0). The source is read from where it is.
  TMorseSchedule(TTextSource& text, const TMorseSound& sound, double sampleRate);
  // The same with the elements' lengths given in seconds (MorseSeconds gives
  // those of a sound), and the table and prosigns of table (the window's table
  // unless told).
  TMorseSchedule(TTextSource& text, const TMorseSeconds& seconds, double sampleRate,
                 const TMorseSound& table = TMorseSound());

  // The next element; false when the text is over (the last element is the
  // silence after the last character: at least a word gap unless told).
  bool Next(TAudioElement& element);

  // The silence after the last tone (ETrailingGap::Word unless told); set it
  // before the first Next.
  void SetTrailingGap(ETrailingGap gap) { FTrailingGap = gap; }

  // Listener of the text walk (public for the walk only).
  void Tone(int32_t units);
  void Silence(int32_t units);

 private:
  void Add(TSampleClock::EKind kind, bool tone);

  TTextSource& FText;
  std::unique_ptr<TMorseMap> FMap;
  TTextWalk FWalk;
  TSampleClock FClock;
  std::vector<TAudioElement> FQueue;
  std::size_t FNext = 0;
  std::u16string FChunk;
  bool FEnded = false;
  ETrailingGap FTrailingGap = ETrailingGap::Word;
};

// The total length of a text in samples, as TMorseSchedule places it with a
// word gap at the end (a first pass for a progress bar, or to choose a file's
// header). Reads the source to its end.
int64_t MorseSampleCount(TTextSource& text, const TMorseSound& sound, double sampleRate);

}  // namespace zandrel
