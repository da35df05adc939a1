// Morse from audio: the text a recording sends, and the rhythm of its tones.
#pragma once

#include <functional>
#include <string>

#include "midifile/midi_reader.h"

namespace zandrel {

// Audio that holds no Morse: silence, noise only, music.
class ENoMorseError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

struct TListenOptions {
  double PitchHz = 0;  // the tone's pitch, a hint; 0: found
  double Wpm = 0;      // the speed, a hint for the start; 0: found
  bool Extended = false;
};

struct TListenResult {
  std::string Text;    // UTF-8, upper case, one space a word gap
  double PitchHz = 0;  // the pitch followed
  double Wpm = 0;      // the speed at the start (PARIS: a dot is 1.2 / WPM seconds)
};

// Called for each tone heard: its start and its length in seconds.
using TToneSink = std::function<void(double start, double length)>;

// Decodes the Morse of an audio file (any format TAudioReader reads), read a
// few times from the start in blocks: the first minute for the pitch and the
// speed, then the whole file. Throws EAudioReadError (not audio, broken, cut
// short) and ENoMorseError (no steady tone keyed like Morse).
TListenResult DecodeMorseAudio(TMidiBytes& bytes, const std::string& name,
                               const TListenOptions& options, const TToneSink& tones = {});

}  // namespace zandrel
