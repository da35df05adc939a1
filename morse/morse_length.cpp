/*
 * Measures a text by walking it rather than rendering it: the walk reports tones and silences in
 * dot units, and a sum turns them into ticks, milliseconds and samples. One walk and one sum serve
 * all chunks of the text. Ticks and milliseconds grow as lengths arrive, while the sample total is
 * read only at the end.
 */
#include "morse/morse_length.h"

#include <array>
#include <memory>

#include "morse/extended_map.h"
#include "morse/text_walk.h"
#include "morse/timing.h"
#include "text/text_source.h"

namespace zandrel {

namespace {

// Adds up a rhythm in three units at once, each from its own rounded lengths.
class TLengthSum {
 public:
  TLengthSum(const TTickLengths& t, int32_t dotMs, const TGapLengths& msGaps,
             const TMorseSeconds& seconds, double sampleRate)
      : FDotTicks(t.dotTicks),
        FSilenceTicks(SilenceTable(t.dotTicks, {t.interCharTicks, t.interWordTicks})),
        FDotMs(dotMs),
        FSilenceMs(SilenceTable(dotMs, msGaps)),
        FSamples(seconds, sampleRate) {}

  void Tone(int32_t units) {
    // Widened before multiplying, so the product of two 32-bit values cannot overflow.
    Length.Ticks += int64_t{units} * FDotTicks;
    Length.Ms += int64_t{units} * FDotMs;
    FSamples.Count(TSampleClock::ToneKind(units));
  }
  void Silence(int32_t units) {
    // The index is not checked: units must be 0 to 7.
    Length.Ticks += FSilenceTicks[static_cast<std::size_t>(units)];
    Length.Ms += FSilenceMs[static_cast<std::size_t>(units)];
    FSamples.Count(TSampleClock::SilenceKind(units));
  }

  // afterChar: the text ended on a character, and an audio file adds the rest
  // of a word gap after it.
  const TMorseLength& Finish(bool afterChar) {
    // Ticks and Ms get no such rest. A second call would count it again.
    if (afterChar) FSamples.Count(TSampleClock::SilenceKind(INTER_WORD_UNITS - INTER_CHAR_UNITS));
    Length.Samples = FSamples.Edge();
    return Length;
  }

 private:
  TMorseLength Length;
  int32_t FDotTicks;
  std::array<int32_t, 8> FSilenceTicks;
  int32_t FDotMs;
  std::array<int32_t, 8> FSilenceMs;
  TSampleClock FSamples;
};

}  // namespace

TMorseLength MeasureMorse(TTextSource& text, const TMidiFileParams& Params, double sampleRate) {
  const int32_t dotMs = DotMs(Params.Sound.WPM);
  TLengthSum sum(ComputeTickLengths(Params), dotMs, RoundGaps(Params.Sound, dotMs, 1000.0),
                 MorseSeconds(Params.Sound), sampleRate);
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(Params.Sound);
  TTextWalk walk(*morse, Params.Sound.Extended);
  ForEachChunk(text, [&](std::u16string_view chunk) { walk.Walk(chunk, sum); });
  // Must precede sum.Finish, which fixes Samples: a length reported later would be missing there.
  walk.Finish(sum);
  return sum.Finish(walk.AfterChar());
}

}  // namespace zandrel
