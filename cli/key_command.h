// The key command: a live keyer. It listens to a MIDI input where a paddle's
// levers and a straight key arrive as notes (the convention of the common USB
// MIDI CW adapters: channel 1, note 0 the straight key, 1 the dit lever, 2 the
// dah lever), keys Morse from them, sounds it on a MIDI output as play does,
// prints the text as it is keyed and can save the keyed rhythm as a Morse MIDI
// file. With --sound tone it sounds the practice tone on the audio output
// instead, and -o with an audio suffix saves the rhythm as that tone.
#pragma once

#include <cstdint>
#include <string>

#include "cli/audio_options.h"
#include "morse/sound.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

struct TKeyArgs {
  bool ListInputs = false;
  std::string Input;  // empty: the first source that is not Zandrel's own
  int32_t InputChannel = 1;
  std::string KeyNote = "0";
  std::string DitNote = "1";
  std::string DahNote = "2";
  bool FollowSpeed = false;  // control change 1 sets the dot to value x 2 ms
  std::string Keyer = "iambic-b";
  int32_t WPM = DEFAULT_WPM;
  std::string Port;  // the MIDI output, as play's --port
  std::string Note = std::to_string(DEFAULT_NOTE);
  int32_t Channel = MIDI_CH + 1;
  int32_t Velocity = VELOCITY;
  int32_t Program = PLAY_PROGRAM;
  std::string Output;             // -o FILE: the keyed rhythm, saved when keying ends
  TAudioArgs Audio;               // --sound tone and the tone's options
  std::string AudioDriver;        // --audio-driver: FluidSynth's driver for --sound tone
  const CLI::App* Cmd = nullptr;  // to tell options given from defaults
};

// Adds the key command's options.
void AddKeyOptions(CLI::App& cmd, TKeyArgs& args);

// Keys until SIGINT or SIGTERM (then saves -o and returns 0) or until the
// input or the output is lost (a message, -o still saved, 1). Throws
// EUsageError for a bad option value.
int RunKeyCommand(const TKeyArgs& args);

}  // namespace zandrel::cli
