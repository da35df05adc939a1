/*
 * Registers the music options a command asks for and later moves their values into the parameters
 * of a file. It works in two stages: callbacks check each value alone while the command line is
 * parsed, and ApplyMusicOptions then checks the combinations that need tempo, ticks or effective
 * speed. The grid and the dah note stay text in between and are parsed a second time when applied.
 * The caller has to fill in WpmGiven, and the sound and clock of Params, before applying.
 */
#include "cli/music_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

#include "cli/commands.h"
#include "morse/grid.h"

namespace zandrel::cli {

namespace {

// A whole number from lo to hi for option name, else a usage error.
int32_t ParseRange(const std::string& name, const std::string& value, int32_t lo, int32_t hi) {
  // The limit of ten characters keeps std::stoll from throwing: the largest text let through,
  // 9999999999, fits a long long and is then refused by the range test.
  const bool digits = !value.empty() && value.size() <= 10 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) throw CLI::ValidationError(name, "'" + value + "' is not a whole number");
  const long long v = std::stoll(value);
  if (v < lo || v > hi)
    throw CLI::ValidationError(name, value + " is out of range (" + std::to_string(lo) + " to " +
                                         std::to_string(hi) + ")");
  return static_cast<int32_t>(v);
}

}  // namespace

// The callbacks keep a reference to o, so it must outlive the parsing of cmd. scope is a set of
// bits, and each block adds its options only when its bit is set.
void AddMusicOptions(CLI::App& cmd, TMusicOptions& o, int scope) {
  if (scope & MUSIC_GRID)
    cmd.add_option_function<std::string>(
           "--grid",
           [&o](const std::string& value) {
             if (!ParseGrid(value))
               throw CLI::ValidationError(
                   "--grid", "'" + value +
                                 "' is not a note value (1/4, 1/8, 1/16, 1/32 or 1/64, with t "
                                 "after it for a triplet or . for a dotted one)");
             o.Grid = value;
           },
           "The dot lasts one note value at --bpm instead of coming from --wpm: 1/4, 1/8, 1/16, "
           "1/32 or 1/64, t after it for a triplet, . for a dotted one (1/16, 1/8t, 1/32.); "
           "every note starts on the grid")
        ->type_name("VALUE");
  if (scope & MUSIC_VOICES) {
    cmd.add_option_function<std::string>(
           "--dah-note",
           [&o](const std::string& value) {
             try {
               // Called only for its exception, which is thrown again with the option's name in
               // front; the note itself is worked out in ApplyMusicOptions.
               ParseNoteArgument(value);
             } catch (const EUsageError& e) {
               throw CLI::ValidationError("--dah-note", e.what());
             }
             o.DahNote = value;
           },
           "Dashes on this note, dots on --note: MIDI note 0 to 127 or a name such as D5")
        ->type_name("N|NAME");
    cmd.add_option_function<std::string>(
           "--accent",
           [&o](const std::string& value) { o.Accent = ParseRange("--accent", value, 1, 127); },
           "Velocity of the first element of each character (1 to 127); the others keep "
           "--velocity")
        ->type_name("V");
  }
  if (scope & MUSIC_MARKERS)
    cmd.add_flag("--markers", o.Markers,
                 "Add a Marker event (FF 06) with each word at its first note, for DAWs that "
                 "show markers on the timeline (MIDI files)");
  if (scope & MUSIC_SPLIT)
    cmd.add_option_function<std::string>(
           "--split-minutes",
           [&o](const std::string& value) {
             o.SplitMinutes = ParseRange("--split-minutes", value, 1, 1000000);
           },
           "Write several files, each ending at the first gap between words after N minutes of "
           "Morse: -o book.mp3 writes book-001.mp3, book-002.mp3, ...")
        ->type_name("N");
}

void ApplyMusicOptions(const TMusicOptions& o, TMidiFileParams& Params, bool checkTicks) {
  TMorseSound& s = Params.Sound;
  if (!o.DahNote.empty()) s.DahNote = ParseNoteArgument(o.DahNote);
  if (o.Accent != 0) s.AccentVelocity = static_cast<uint8_t>(o.Accent);
  Params.Markers = o.Markers;
  // Everything below concerns the grid alone, so the dah note, accent and markers must be set
  // before this return.
  if (o.Grid.empty()) return;
  if (o.WpmGiven)
    throw EUsageError(
        "--grid and --wpm cannot be used together: on a grid the note value at "
        "--bpm sets the speed");
  // Dereferenced without a test because the --grid callback stores only text that ParseGrid
  // accepted. Code that fills Grid in another way must keep to that.
  s.Grid = *ParseGrid(o.Grid);
  // Must follow the assignment above, which replaces the whole grid, and come before GridTicks and
  // GridWPM receive it.
  s.Grid.BPM = Params.BPM;
  if (checkTicks) {
    try {
      // The result is dropped; the call is there to throw when the note value does not fit the
      // ticks, and the catch rewords that as a usage error.
      GridTicks(s.Grid, Params.PPQ);
    } catch (const EZandrelError&) {
      throw EUsageError("--grid: " + o.Grid + " is not a whole number of ticks at --ppq " +
                        std::to_string(Params.PPQ));
    }
  }
  // An effective speed equal to the grid's speed is refused too, unlike --wpm, where
  // CheckFarnsworth lets equal speeds pass. Zero means none was given.
  if (s.FarnsworthWPM > 0 && !(s.FarnsworthWPM < GridWPM(s.Grid))) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.2f", GridWPM(s.Grid));
    throw EUsageError("--farnsworth: " + std::to_string(s.FarnsworthWPM) +
                      " is out of range (1 to below the grid's speed, " + speed +
                      " words per minute for " + o.Grid + " at " + std::to_string(Params.BPM) +
                      " beats per minute)");
  }
}

}  // namespace zandrel::cli
