// The play command: sounds a text in real time. Its options are parsed with
// those of export (minus -o, with program 80 by default); this file and
// play_command.cpp hold everything else of it, so that live playback replaces
// them as one piece.
#pragma once

#include "cli/text_input.h"
#include "midifile/morse_track.h"

namespace zandrel::cli {

// Default instrument of live playback.
inline constexpr int32_t PLAY_DEFAULT_PROGRAM = 80;

// What play was asked to do. The text is not read yet: the command reads it
// (LoadText) when it has an output to play it on.
struct TPlayRequest {
  TTextArgs Text;
  TMorseTrackParams Params;  // WPM, channel, note, velocity, program (PPQ and BPM unused)
};

// Runs play; returns the exit status. Until live playback exists it says so
// on standard error and returns 1.
int RunPlayCommand(const TPlayRequest& request);

}  // namespace zandrel::cli
