/*
 * Reads the numbers and notes of the command line by one strict rule and registers the options
 * that commands share. SplitNumber decides what counts as a number, the two readers convert it,
 * and the option callbacks add range checks and the option's name to errors. Callbacks run during
 * parsing and write straight into the caller's structs, which must outlive it. Checks that involve
 * two options wait until parsing is over, in CheckFarnsworth and CheckTextArgs. TSoundOptions then
 * turns the collected values into a sound and a file clock.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <limits>

#include "cli/usage.h"
#include "morse/note_name.h"

namespace zandrel::cli {

namespace {

// The sign and the digits of a number by the one rule, or false: an optional
// + or -, then digits with at most one point among them when point is set.
bool SplitNumber(std::string_view text, bool point, bool& negative, std::string_view& body) {
  // The result body is a view into the caller's text without its sign, so it lives no longer than
  // that text. On false, body is left untouched.
  negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At least one digit is required, which refuses an empty text, a lone sign and a lone point,
  // while "5." and ".5" pass where a point is allowed.
  bool digit = false;
  bool seenPoint = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && point && !seenPoint) {
      seenPoint = true;
    } else {
      return false;
    }
  }
  body = text;
  return digit;
}

// %g drops trailing zeros and keeps six significant digits, so a limit of 96000 is shown as 96000
// and 0.5 as 0.5.
std::string Show(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string OptionError(std::string_view name, const std::string& message) {
  return std::string(name) + ": " + message;
}

}  // namespace

std::optional<int64_t> ReadWholeNumber(std::string_view text) {
  bool negative = false;
  std::string_view digits;
  if (!SplitNumber(text, false, negative, digits)) return std::nullopt;
  uint64_t magnitude = 0;
  // The sign is already gone, so the magnitude is read unsigned. On overflow from_chars leaves
  // magnitude at 0, which is why ec has to be tested as well as the size.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  // A magnitude of 9223372036854775808 is one above kMax: with a minus the returned minimum is
  // exactly that value, without one it is held at the maximum.
  if (ec == std::errc::result_out_of_range || magnitude > kMax)
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  const auto v = static_cast<int64_t>(magnitude);
  // Cannot overflow, since v lies between 0 and the 64-bit maximum here.
  return negative ? -v : v;
}

std::optional<double> ReadDecimalNumber(std::string_view text) {
  bool negative = false;
  std::string_view body;
  if (!SplitNumber(text, true, negative, body)) return std::nullopt;
  double v = 0;
  // from_chars alone would also take exponents, "inf" and "nan"; SplitNumber has refused those
  // before this point.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range)
    v = std::numeric_limits<double>::infinity();  // beyond every range
  else if (ec != std::errc() || end != body.data() + body.size())
    return std::nullopt;
  return negative ? -v : v;
}

// range changes only the wording of the message; the test itself uses lo and hi.
int64_t ParseWholeOption(std::string_view name, std::string_view value, int64_t lo, int64_t hi,
                         std::string_view range) {
  const std::string shown(value);
  const auto v = ReadWholeNumber(value);
  if (!v) throw EUsageError(OptionError(name, "'" + shown + "' is not a whole number"));
  if (*v < lo || *v > hi)
    throw EUsageError(
        OptionError(name, shown + " is out of range (" +
                              (range.empty() ? std::to_string(lo) + " to " + std::to_string(hi)
                                             : std::string(range)) +
                              ")"));
  return *v;
}

// target is held by reference until parsing ends, and stays as it was when the value is refused.
// For a single name without a comma, rfind gives npos and adding 1 wraps to 0, so the whole name
// is kept.
void AddWholeOption(CLI::App& cmd, const std::string& names, int32_t& target, int32_t lo,
                    int32_t hi, const std::string& help) {
  // "-w,--wpm": messages name the long form.
  const std::string name = names.substr(names.rfind(',') + 1);
  cmd.add_option_function<std::string>(
         names,
         [&target, name, lo, hi](const std::string& value) {
           // The cast loses nothing, because lo and hi are themselves 32-bit.
           target = static_cast<int32_t>(ParseWholeOption(name, value, lo, hi));
         },
         help)
      ->type_name("N");
}

// unit also picks the placeholder shown in the help, so it must match " Hz" or " ms" exactly,
// leading space included; another unit shows N.
void AddDecimalOption(CLI::App& cmd, const std::string& name, double& target, double lo, double hi,
                      const std::string& unit, const std::string& help) {
  cmd.add_option_function<std::string>(
         name,
         [&target, name, lo, hi, unit](const std::string& value) {
           const auto v = ReadDecimalNumber(value);
           if (!v) throw EUsageError(OptionError(name, "'" + value + "' is not a number"));
           if (*v < lo || *v > hi)
             throw EUsageError(OptionError(
                 name, value + " is out of range (" + Show(lo) + " to " + Show(hi) + unit + ")"));
           target = *v;
         },
         help)
      ->type_name(unit == " Hz"   ? "HZ"
                  : unit == " ms" ? "MS"
                                  : "N");
}

uint8_t ParseNoteArgument(std::string_view value) {
  // Numbers are tried first, so "128" or "-1" gets the range message instead of being looked up as
  // a name. "C-1" is no number, since SplitNumber stops at the C, and goes on to ParseNoteName.
  if (const auto v = ReadWholeNumber(value)) {
    if (*v >= 0 && *v <= 127) return static_cast<uint8_t>(*v);
    throw EUsageError("note " + std::string(value) + " is out of range (0 to 127)");
  }
  if (const auto note = ParseNoteName(value)) return static_cast<uint8_t>(*note);
  throw EUsageError("'" + std::string(value) +
                    "' is not a note: give 0 to 127 or a name such as F5, C#4, A0, C-1");
}

void AddMorseOptions(CLI::App& cmd, TMorseOptions& o, bool withSpeed) {
  if (withSpeed) {
    cmd.add_option_function<std::string>(
           "-e,--farnsworth",
           [&o](const std::string& value) {
             // Only the lower limit is enforced here. --wpm may still follow on the command line,
             // so the upper one is left to CheckFarnsworth, and the message already words the
             // range that way.
             o.Farnsworth = static_cast<int32_t>(
                 ParseWholeOption("--farnsworth", value, 1, std::numeric_limits<int32_t>::max(),
                                  "1 to the speed of --wpm"));
           },
           "Effective (Farnsworth) speed in words per minute, 1 up to --wpm: characters keep "
           "the speed of --wpm, the gaps between characters and words stretch (default: none)")
        ->type_name("N");
  }
  cmd.add_flag("--extended", o.Extended,
               "More signs: = + x & _ $, accented letters, lower case of every alphabet, and "
               "prosigns in angle brackets such as <AR> <SK> sent as one sign");
  cmd.add_flag("--strict", o.Strict,
               "A character without a Morse code is an error (exit 1, nothing written or played)");
  cmd.add_flag("--quiet", o.Quiet, "No warnings about characters without a Morse code");
}

void CheckFarnsworth(const TMorseOptions& o, int32_t WPM) {
  // Equal speeds pass: at 18 WPM an effective 18 is accepted and 19 throws. The 0 of an option not
  // given passes too.
  if (o.Farnsworth > WPM)
    throw EUsageError("--farnsworth: " + std::to_string(o.Farnsworth) +
                      " is out of range (1 to the speed of --wpm, " + std::to_string(WPM) + ")");
}

void ApplyMorseOptions(const TMorseOptions& o, TMorseSound& Sound) {
  Sound.FarnsworthWPM = o.Farnsworth;
  Sound.Extended = o.Extended;
}

void AddTextOptions(CLI::App& cmd, TTextArgs& text) {
  cmd.add_option("-i", text.InputFile, "Read the text from FILE (UTF-8; - is standard input)")
      ->type_name("FILE");
  cmd.add_option("TEXT", text.Words,
                 "The text; the words are joined by single spaces. Without TEXT and -i, the text "
                 "is read from standard input")
      ->type_name("TEXT");
}

// Call it after parsing, when both fields are filled. Having neither is no error, as the text then
// comes from standard input.
void CheckTextArgs(const TTextArgs& text) {
  if (!text.Words.empty() && !text.InputFile.empty())
    throw EUsageError("give the text either as TEXT or with -i FILE, not both");
}

void AddSpeedOptions(CLI::App& cmd, TSpeedOptions& o, bool forTiming) {
  const std::string at = forTiming ? " for --timing" : "";
  AddWholeOption(cmd, "-w,--wpm", o.WPM, 1, std::numeric_limits<int32_t>::max(),
                 "Speed" + at + " in words per minute (1 or more; default 18)");
  AddMorseOptions(cmd, o.Morse, true);
  // A MIDI file stores tempo as microseconds per quarter note in 24 bits, at most 16777215. 4 BPM
  // gives 15000000, which fits, while 3 would give 20000000; 60000000 BPM gives 1, the smallest
  // whole value.
  AddWholeOption(cmd, "--bpm", o.BPM, 4, 60000000,
                 (forTiming ? "Tempo for --timing" : "Tempo in beats per minute") +
                     std::string(" (4 to 60000000; default 120)"));
  // The division field of a MIDI file header has 15 bits for ticks per quarter note, hence 32767.
  AddWholeOption(cmd, "--ppq", o.PPQ, 1, 32767,
                 "Ticks per quarter note" + at + " (1 to 32767; default 480)");
}

TMorseSound TSoundOptions::Sound() const {
  // Checked here because both speeds are final only after parsing; it throws before any of the
  // sound is built.
  CheckFarnsworth(Morse, WPM);
  TMorseSound s;
  s.WPM = WPM;
  // Users count channels from 1 to 16, the sound from 0 to 15.
  s.MidiChannel = static_cast<uint8_t>(Channel - 1);
  s.NoteNumber = ParseNoteArgument(Note);
  s.Velocity = static_cast<uint8_t>(Velocity);
  s.ProgramChange = Program;
  ApplyMorseOptions(Morse, s);
  return s;
}

TMidiFileParams TSoundOptions::FileParams() const {
  return TMidiFileParams{Sound(), PPQ, BPM};
}

void AddSoundOptions(CLI::App& cmd, TSoundOptions& o, int32_t defaultProgram) {
  // The default goes in before the option is added. The range 0 to 127 is tested only on a value
  // the user gives, so a negative default, meaning no program change, survives.
  o.Program = defaultProgram;
  AddSpeedOptions(cmd, o, false);
  AddWholeOption(cmd, "--channel", o.Channel, 1, 16, "MIDI channel (1 to 16; default 1)");
  cmd.add_option_function<std::string>(
         "--note",
         [&o](const std::string& value) {
           try {
             // Checks the text early so that the error names --note. The text is what is kept, and
             // Sound() parses it again.
             ParseNoteArgument(value);
           } catch (const EUsageError& e) {
             throw EUsageError(std::string("--note: ") + e.what());
           }
           o.Note = value;
         },
         "Pitch: MIDI note 0 to 127, or a name such as F5, C#4, A0, C-1 (default 77, F5)")
      ->type_name("N|NAME");
  AddWholeOption(cmd, "--velocity", o.Velocity, 1, 127, "Note-on velocity (1 to 127; default 100)");
  AddWholeOption(cmd, "--program", o.Program, 0, 127,
                 defaultProgram < 0 ? "Program change sent first (0 to 127; default: none)"
                                    : "Program change sent first (0 to 127; default " +
                                          std::to_string(defaultProgram) + ")");
  AddTextOptions(cmd, o.Text);
}

bool Given(const CLI::App& cmd, const std::string& name) {
  // CLI11 throws when cmd has no option of this name, so ask only for options the command has
  // registered.
  return cmd.count(name) > 0;
}

}  // namespace zandrel::cli
