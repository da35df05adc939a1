// The commands of zandrel-cli and the options they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/morse_options.h"
#include "cli/music_options.h"
#include "cli/text_input.h"
#include "morse/errors.h"
#include "morse/morse_map.h"
#include "morse/sound.h"

namespace zandrel::cli {

// Exit statuses of zandrel-cli.
inline constexpr int EXIT_STATUS_OK = 0;
inline constexpr int EXIT_STATUS_FAILED = 1;  // any failure that is not a usage error
inline constexpr int EXIT_STATUS_USAGE = 2;   // unknown option, value out of range, missing -o

// The message for a text with nothing to code, as the window shows it.
inline constexpr const char* BLANK_TEXT_MESSAGE = "Write text to Morse coding.";

// A command line that cannot be carried out as given (exit status 2).
class EUsageError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// Runs zandrel-cli with its arguments; returns the exit status. Output goes to
// standard output, messages to standard error.
int RunCli(int argc, const char* const* argv);

// A MIDI note given as 0..127 or as a name the window shows, without the space
// ("F5", "C#4", "A0", "C-1"). Throws EUsageError otherwise.
uint8_t ParseNoteArgument(std::string_view value);

// Writes the Morse code of a text as tokens separated by one space: a
// character's code, or "/" for a space or a code unit without a code. Text may
// come in chunks; lower-case a to z are upper-cased first.
class TCodePrinter {
 public:
  explicit TCodePrinter(const TMorseMap& map) : FMap(map) {}
  // Appends the tokens of one chunk to out.
  void Put(std::u16string_view chunk, std::string& out);

 private:
  const TMorseMap& FMap;
  bool FFirst = true;
};

// export: the Morse file to -o (a path, or "-" for standard output).
// With splitMinutes > 0 the text goes to a set of files (WriteSplitSet).
int RunExportCommand(const TTextArgs& text, const TMidiFileParams& params,
                     const TMorseOptions& morse, const std::string& output,
                     int32_t splitMinutes = 0);

// What code was asked for beyond the text.
struct TCodeOptions {
  TMorseOptions Morse;
  bool Timing = false;  // print the rhythm's length after the code
  int32_t WPM = DEFAULT_WPM;
  int32_t PPQ = DEFAULT_PPQ;
  int32_t BPM = DEFAULT_BPM;
  TMusicOptions Music;  // --grid for --timing
};

// code: prints the Morse code of the text (and with Timing its length).
int RunCodeCommand(const TTextArgs& text, const TCodeOptions& options);

// selftest: prints the table self-test's message; 0 when all pairs match.
int RunSelfTestCommand();

// note-name: prints the note name of N, any integer.
int RunNoteNameCommand(const std::string& number);

}  // namespace zandrel::cli
