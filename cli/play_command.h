// The play command: sounds a text in real time on a MIDI output. Its options
// are parsed with those of export (minus -o, with program 80 by default), plus
// --port NAME and --list-outputs.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "cli/morse_options.h"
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
// (LoadText) when it has an output to play it on.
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

// Runs work with SIGINT and SIGTERM (Ctrl-C on Windows) turned into a stop
// request on its token; returns the signal that asked for the stop, 0 if none.
int RunStoppable(const std::function<void(std::stop_token)>& work);

}  // namespace zandrel::cli
