// The timing of Morse: how long each element lasts, in seconds and in every
// renderer's unit (ticks of a file, milliseconds of playback, samples of
// audio). Every renderer takes its lengths from here, so a file, a playback
// and an audio file of the same text keep the same rhythm.
#pragma once

#include <array>
#include <cstdint>

#include "morse/sound.h"

namespace zandrel {

// Lengths of the Morse elements in dot units. The 4 and the 2 are differences of
// whole-unit lengths: the word gap (7) less the character gap (3), and the
// character gap less the symbol gap (1).
inline constexpr int32_t DOT_UNITS = 1;
inline constexpr int32_t DASH_UNITS = 3;
inline constexpr int32_t INTRA_UNITS = 1;
inline constexpr int32_t INTER_CHAR_UNITS = 3;
inline constexpr int32_t INTER_WORD_UNITS = 7;

// Length of one dot in milliseconds: 1200 / WPM, with a WPM below 1 counted as 1.
double DotMilliseconds(int32_t WPM);

// The sample rate of audio when none is asked for, in samples per second.
inline constexpr int32_t DEFAULT_SAMPLE_RATE = 44100;

// The dot in whole milliseconds: 1200 / max(WPM, 1) rounded to nearest, ties to
// even (37.5 gives 38, 12.5 gives 12). No lower bound: WPM 2400 or more gives 0.
int32_t DotMs(int32_t WPM);

// The exact lengths of the Morse elements in seconds, before any renderer rounds
// them into its own unit. Without Farnsworth: 1.2 / WPM times 1, 3, 1, 3 and 7.
struct TMorseSeconds {
  double Dot = 0;
  double Dash = 0;
  double Intra = 0;      // the gap between the symbols of a character
  double InterChar = 0;  // the whole gap between characters
  double InterWord = 0;  // the whole gap between words
};
// With Farnsworth the gaps between characters and words are 3/19 and 7/19 of
// ta = (60·c − 37.2·s) / (s·c) seconds (c = WPM, s = FarnsworthWPM).
TMorseSeconds MorseSeconds(const TMorseSound& Sound);

// Whether the gaps stretch: FarnsworthWPM from 1 to below WPM (WPM below 1
// counting as 1). 0, or a speed at or above WPM, leaves the standard gaps.
bool HasFarnsworth(const TMorseSound& Sound);

// The two gaps that Farnsworth stretches, in a renderer's unit.
struct TGapLengths {
  int32_t InterChar = 3;
  int32_t InterWord = 7;
};

// Without Farnsworth: 3 and 7 times the rounded dot, exactly as always. With
// it: each gap rounded once (to nearest, ties to even) from its exact length
// (MorseSeconds) times unitsPerSecond, so no rounding error builds up over a
// text; never shorter than the unstretched 3 and 7 dots.
// Throws EIntOverflow when a gap leaves signed 32 bits.
TGapLengths RoundGaps(const TMorseSound& Sound, int32_t dot, double unitsPerSecond);

// The length of each silence the text walk reports (Silence(units), units 1, 2,
// 4 or 7), indexed by units: 1 the gap inside a character, 2 the rest of the
// character gap, 4 the rest of the word gap after a character, 7 a whole word
// gap. Without Farnsworth each entry is exactly units × dot.
constexpr std::array<int32_t, 8> SilenceTable(int32_t dot, const TGapLengths& gaps) {
  std::array<int32_t, 8> t{};
  for (int32_t u = 0; u < 8; ++u) t[static_cast<std::size_t>(u)] = u * dot;
  t[2] = gaps.InterChar - dot;
  t[4] = gaps.InterWord - gaps.InterChar;
  t[7] = gaps.InterWord;
  return t;
}

// Lengths of the Morse elements in ticks of a MIDI file. Without Farnsworth
// only the dot is rounded; every other length is an exact multiple of it.
struct TTickLengths {
  int32_t dotTicks = 1;
  int32_t dashTicks = 3;
  int32_t intraTicks = 1;
  int32_t interCharTicks = 3;
  int32_t interWordTicks = 7;
};

// The dot in ticks: round(1200 / max(WPM, 1) × PPQ × BPM / 60000), at least 1.
// Throws EIntOverflow when PPQ × BPM leaves signed 32 bits.
TTickLengths ComputeTickLengths(int32_t WPM, int32_t PPQ, int32_t BPM);

// The tick lengths of a file: the dot as above; with Farnsworth the gaps
// between characters and words rounded once each from their exact lengths
// (ticks per second = PPQ × BPM / 60), never below 3 and 7 dots.
// Throws EIntOverflow as above and for a gap over 2147483647 ticks.
TTickLengths ComputeTickLengths(const TMidiFileParams& Params);

// The clock of audio: the edges of the elements on whole samples. Each edge is
// the sample nearest its ideal time, a sum of whole counts of each kind of
// element times that element's exact length, so rounding never accumulates
// however long the text is.
class TSampleClock {
 public:
  enum EKind { DOT, DASH, INTRA, CHAR_REST, WORD_REST, WORD, KIND_COUNT };

  // sampleRate in samples per second (> 0).
  TSampleClock(const TMorseSeconds& seconds, double sampleRate);

  // The kind of a tone or a silence as the text walk reports it (Tone(units),
  // Silence(units)).
  static EKind ToneKind(int32_t units) { return units == DOT_UNITS ? DOT : DASH; }
  static EKind SilenceKind(int32_t units) {
    switch (units) {
      case INTRA_UNITS:
        return INTRA;
      case INTER_CHAR_UNITS - INTRA_UNITS:
        return CHAR_REST;
      case INTER_WORD_UNITS - INTER_CHAR_UNITS:
        return WORD_REST;
      default:
        return WORD;
    }
  }

  // Counts one more element of a kind.
  void Count(EKind kind) { ++FCount[kind]; }
  // Counts one more element of a kind; returns the sample at which it ends.
  int64_t Add(EKind kind) {
    Count(kind);
    return Edge();
  }

  // The sample at which the last element counted ends (0 before the first).
  int64_t Edge() const;

 private:
  std::array<double, KIND_COUNT> FSamples{};  // each kind's exact length in samples
  std::array<int64_t, KIND_COUNT> FCount{};   // how many of each kind so far
};

}  // namespace zandrel
