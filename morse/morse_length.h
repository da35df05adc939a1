// How long a text lasts as Morse, in each renderer's unit at once: ticks of a
// file, milliseconds of playback and samples of audio, each added up from that
// renderer's own rounded lengths (timing.h).
#pragma once

#include <cstdint>

#include "morse/sound.h"
#include "text/text_source.h"

namespace zandrel {

struct TMorseLength {
  int64_t Ticks = 0;    // in a MIDI file, from the first event to the end of track
  int64_t Ms = 0;       // in playback, from the first note on to the last wait's end
  int64_t Samples = 0;  // in an audio file, its end (a word gap after the last tone)
};

// Walks the whole text (rewound to its first code unit) with the sound of
// Params (its speed, effective speed and table) and adds up its lengths; the
// samples at sampleRate samples per second (> 0). Throws what the tick and gap
// lengths throw (EIntOverflow for PPQ × BPM or a gap beyond 32 bits).
TMorseLength MeasureMorse(TTextSource& text, const TMidiFileParams& Params, double sampleRate);

}  // namespace zandrel
