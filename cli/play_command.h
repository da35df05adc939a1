// The play command: sounds a text in real time on a MIDI output, or as a tone
// on the audio output. Its options are the sound group of export (minus -o,
// with program 80 by default), --port NAME, --list-outputs and the tone's.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/text_input.h"
#include "morse/sound.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

// Default instrument of live playback: the window's Play program.
inline constexpr int32_t PLAY_DEFAULT_PROGRAM = PLAY_PROGRAM;

// The message and exit status 1 when nothing can be played to.
inline constexpr const char* NO_OUTPUT_MESSAGE = "no MIDI output available";

// Where play sounds.
struct TPlayOutputArgs {
  std::string Port;          // empty: the default output
  bool ListOutputs = false;  // print every output's name instead of playing
};

// What play was asked to do. The text is not read yet: the command reads it
// when it has an output to play it on.
struct TPlayRequest {
  TTextArgs Text;
  TPlayOutputArgs Output;
  TMorseSound Sound;    // with the effective speed and the table
  TMorseOptions Morse;  // --strict, --quiet
  bool Echo = false;    // print each character as it starts to sound
};

// Adds --port NAME and --list-outputs to the play command.
void AddPlayOutputOptions(CLI::App& cmd, TPlayOutputArgs& args);

// Runs play; returns the exit status: 0 played (or listed), 1 a failure (blank
// text, unreadable text, no output, the output lost in the middle: "MIDI output
// lost: ..."), 130 stopped by Ctrl-C (SIGINT) or 143 by
// SIGTERM, after the sounding note's note off and with the output closed.
int RunPlayCommand(const TPlayRequest& request);

}  // namespace zandrel::cli
