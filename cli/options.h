// The options that several commands share, and the one reader of numbers
// behind every numeric option.
//
// A number on the command line is an optional sign (+ or -) and decimal digits
// and, where a fraction means something, at most one point among them; nothing
// else (no spaces, no 0x, no exponent). A whole number of any length is read:
// one beyond the range says the range ("--wpm: 99999999999 is out of range (1
// to 2147483647)"), never that it is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/text_input.h"
#include "morse/sound.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

// A whole number by the one rule; one beyond 64 bits is held as the nearest
// 64-bit value (still out of every option's range). Nothing when the text is
// no whole number.
std::optional<int64_t> ReadWholeNumber(std::string_view text);

// A decimal number by the one rule ("698.46", "-5", "0.5"). Nothing when the
// text is no number.
std::optional<double> ReadDecimalNumber(std::string_view text);

// The value of the whole-number option `name` (its long form, "--wpm"), lo to
// hi. Throws EUsageError "--wpm: 'fast' is not a whole number" or "--wpm: 0 is
// out of range (1 to 2147483647)"; range, when given, is said in place of
// "lo to hi".
int64_t ParseWholeOption(std::string_view name, std::string_view value, int64_t lo, int64_t hi,
                         std::string_view range = {});

// Adds a whole-number option ("-w,--wpm") that sets target, lo to hi.
void AddWholeOption(CLI::App& cmd, const std::string& names, int32_t& target, int32_t lo,
                    int32_t hi, const std::string& help);

// Adds a decimal option that sets target, lo to hi; unit (" Hz", " ms", " %")
// follows the range in messages ("--tone: 19 is out of range (20 to 96000 Hz)").
void AddDecimalOption(CLI::App& cmd, const std::string& name, double& target, double lo, double hi,
                      const std::string& unit, const std::string& help);

// The options that shape the Morse itself: effective speed, the extended
// table, what to do about characters without a code.
struct TMorseOptions {
  int32_t Farnsworth = 0;  // --farnsworth / -e; 0: not given
  bool Extended = false;   // --extended
  bool Strict = false;     // --strict
  bool Quiet = false;      // --quiet
};

// Adds --extended, --strict, --quiet and, when withSpeed, -e/--farnsworth.
void AddMorseOptions(CLI::App& cmd, TMorseOptions& o, bool withSpeed);

// Checks --farnsworth against the character speed: 1 to WPM, else EUsageError.
void CheckFarnsworth(const TMorseOptions& o, int32_t WPM);

// Sets the sound's effective speed and table from the options.
void ApplyMorseOptions(const TMorseOptions& o, TMorseSound& Sound);

// A MIDI note given as 0..127 or as a name the window shows, without the space
// ("F5", "C#4", "A0", "C-1"). Throws EUsageError otherwise.
uint8_t ParseNoteArgument(std::string_view value);

// The text group: TEXT words or -i FILE. CheckTextArgs refuses both at once.
void AddTextOptions(CLI::App& cmd, TTextArgs& text);
void CheckTextArgs(const TTextArgs& text);

// The speed of the rhythm and the file's clock: -w/--wpm, -e/--farnsworth,
// --ppq and --bpm (what code --timing measures with).
struct TSpeedOptions {
  int32_t WPM = DEFAULT_WPM;
  int32_t BPM = DEFAULT_BPM;
  int32_t PPQ = DEFAULT_PPQ;
  TMorseOptions Morse;  // -e and the table, --strict, --quiet
};

// Adds -w, the Morse options (-e, --extended, --strict, --quiet), --bpm and
// --ppq; forTiming: the help says they are for code --timing.
void AddSpeedOptions(CLI::App& cmd, TSpeedOptions& o, bool forTiming);

// The sound group of export and play, with the window's defaults.
struct TSoundOptions : TSpeedOptions {
  int32_t Channel = MIDI_CH + 1;
  std::string Note = std::to_string(DEFAULT_NOTE);
  int32_t Velocity = VELOCITY;
  int32_t Program = PROGCHANGE;
  TTextArgs Text;

  // The sound as the options give it (effective speed and table included).
  // Throws EUsageError for an effective speed above the character speed.
  TMorseSound Sound() const;
  // The file: the sound with the clock.
  TMidiFileParams FileParams() const;
};

// Adds the sound group and the text group; defaultProgram below 0: no program
// change unless --program is given.
void AddSoundOptions(CLI::App& cmd, TSoundOptions& o, int32_t defaultProgram);

// Whether the option (its long form) was given on the command line of cmd.
bool Given(const CLI::App& cmd, const std::string& name);

}  // namespace zandrel::cli
