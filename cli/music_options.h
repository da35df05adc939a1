// The options of the command line for music and long texts: --grid (the dot
// one note value at the tempo), --dah-note, --accent, --markers and
// --split-minutes.
#pragma once

#include <cstdint>
#include <string>

#include "morse/sound.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

struct TMusicOptions {
  std::string Grid;          // --grid as given; empty: not given
  std::string DahNote;       // --dah-note as given; empty: not given
  int32_t Accent = 0;        // --accent; 0: not given
  bool Markers = false;      // --markers (MIDI files)
  int32_t SplitMinutes = 0;  // --split-minutes; 0: not given
  bool WpmGiven = false;     // whether --wpm was given (set after parsing)
};

// What a command takes of them.
enum EMusicScope {
  MUSIC_GRID = 1,     // --grid
  MUSIC_VOICES = 2,   // --dah-note and --accent
  MUSIC_MARKERS = 4,  // --markers
  MUSIC_SPLIT = 8,    // --split-minutes
};

// Adds the options of scope (a set of EMusicScope) to a command.
void AddMusicOptions(CLI::App& cmd, TMusicOptions& o, int scope);

// Sets the grid (at BPM), the dah note, the accent and the markers of a file's
// parameters. Throws EUsageError for --grid with --wpm, for a grid that is not
// a whole number of ticks at Params.PPQ (when checkTicks), and for an
// effective speed (Farnsworth, already in Params.Sound) at or above the grid's
// equivalent speed.
void ApplyMusicOptions(const TMusicOptions& o, TMidiFileParams& Params, bool checkTicks);

}  // namespace zandrel::cli
