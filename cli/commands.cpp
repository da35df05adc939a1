#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <charconv>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/audio_options.h"
#include "cli/decode_command.h"
#include "cli/key_command.h"
#include "cli/morse_options.h"
#include "cli/play_command.h"
#include "cli/utf8.h"
#include "midifile/byte_stream.h"
#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/note_name.h"
#include "morse/self_test.h"
#include "morse/text_walk.h"

#ifndef ZANDREL_VERSION
#define ZANDREL_VERSION "unknown"
#endif

namespace zandrel::cli {

namespace {

constexpr int kStdoutFd = 1;

constexpr const char* PROGRAM = "zandrel-cli";

// A strict decimal integer: an optional "-" or "+" and digits, nothing else
// (no octal or hex forms, no spaces). Nothing when it is not one or does not
// fit 64 bits.
std::optional<int64_t> ParseDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool LooksLikeInteger(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Adds an integer option that accepts decimal digits only and checks its range;
// a bad value is a usage error naming the option.
void AddIntOption(CLI::App& cmd, const std::string& names, int32_t& target, int32_t lo, int32_t hi,
                  const std::string& help) {
  // "-w,--wpm": messages name the long form.
  const std::string name = names.substr(names.rfind(',') + 1);
  cmd.add_option_function<std::string>(
         names,
         [&target, name, lo, hi](const std::string& value) {
           const auto v = ParseDecimal(value);
           if (!v) throw CLI::ValidationError(name, "'" + value + "' is not a whole number");
           if (*v < lo || *v > hi)
             throw CLI::ValidationError(name, value + " is out of range (" + std::to_string(lo) +
                                                  " to " + std::to_string(hi) + ")");
           target = static_cast<int32_t>(*v);
         },
         help)
      ->type_name("N");
}

// The options of export and play, with the window's defaults.
struct TSoundOptions {
  int32_t WPM = DEFAULT_WPM;
  int32_t BPM = DEFAULT_BPM;
  int32_t PPQ = DEFAULT_PPQ;
  int32_t Channel = MIDI_CH + 1;
  std::string Note = std::to_string(DEFAULT_NOTE);
  int32_t Velocity = VELOCITY;
  int32_t Program = PROGCHANGE;
  TTextArgs Text;
  TMorseOptions Morse;
  bool Lyrics = false;  // export only

  TMorseSound Sound() const {
    TMorseSound s;
    s.WPM = WPM;
    s.MidiChannel = static_cast<uint8_t>(Channel - 1);
    s.NoteNumber = ParseNoteArgument(Note);
    s.Velocity = static_cast<uint8_t>(Velocity);
    s.ProgramChange = Program;
    return s;
  }
  // The file: the sound with the Morse options (effective speed, table) and
  // lyrics. Throws EUsageError for an effective speed above the character speed.
  TMidiFileParams FileParams() const {
    CheckFarnsworth(Morse, WPM);
    TMidiFileParams f{Sound(), PPQ, BPM};
    ApplyMorseOptions(Morse, f.Sound);
    f.Lyrics = Lyrics;
    return f;
  }
};

void AddTextOptions(CLI::App& cmd, TTextArgs& text) {
  cmd.add_option("-i", text.InputFile, "Read the text from FILE (UTF-8; - is standard input)")
      ->type_name("FILE");
  cmd.add_option("TEXT", text.Words,
                 "The text; the words are joined by single spaces. Without TEXT and -i, the text "
                 "is read from standard input")
      ->type_name("");
}

void AddSoundOptions(CLI::App& cmd, TSoundOptions& o, int32_t defaultProgram) {
  o.Program = defaultProgram;
  AddIntOption(cmd, "-w,--wpm", o.WPM, 1, std::numeric_limits<int32_t>::max(),
               "Speed in words per minute (1 or more; default 18)");
  AddMorseOptions(cmd, o.Morse, true);
  AddIntOption(cmd, "--bpm", o.BPM, 4, 60000000,
               "Tempo in beats per minute (4 to 60000000; default 120)");
  AddIntOption(cmd, "--ppq", o.PPQ, 1, 32767, "Ticks per quarter note (1 to 32767; default 480)");
  AddIntOption(cmd, "--channel", o.Channel, 1, 16, "MIDI channel (1 to 16; default 1)");
  cmd.add_option_function<std::string>(
         "--note",
         [&o](const std::string& value) {
           try {
             ParseNoteArgument(value);
           } catch (const EUsageError& e) {
             throw CLI::ValidationError("--note", e.what());
           }
           o.Note = value;
         },
         "Pitch: MIDI note 0 to 127, or a name such as F5, C#4, A0, C-1 (default 77, F5)")
      ->type_name("N|NAME");
  AddIntOption(cmd, "--velocity", o.Velocity, 1, 127, "Note-on velocity (1 to 127; default 100)");
  AddIntOption(cmd, "--program", o.Program, 0, 127,
               defaultProgram < 0 ? "Program change sent first (0 to 127; default: none)"
                                  : "Program change sent first (0 to 127; default " +
                                        std::to_string(defaultProgram) + ")");
  AddTextOptions(cmd, o.Text);
}

// One line for stderr: line breaks inside a message become spaces.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes to standard output and checks that it got there (a full disk, a
// closed pipe).
void WriteStdout(std::string_view bytes) {
  TFdStream out(kStdoutFd, "standard output");
  out.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace

uint8_t ParseNoteArgument(std::string_view value) {
  if (LooksLikeInteger(value)) {
    const auto v = ParseDecimal(value);
    if (v && *v >= 0 && *v <= 127) return static_cast<uint8_t>(*v);
    throw EUsageError("note " + std::string(value) + " is out of range (0 to 127)");
  }
  if (const auto note = ParseNoteName(value)) return static_cast<uint8_t>(*note);
  throw EUsageError("'" + std::string(value) +
                    "' is not a note: give 0 to 127 or a name such as F5, C#4, A0, C-1");
}

void TCodePrinter::Put(std::u16string_view chunk, std::string& out) {
  for (const char16_t raw : chunk) {
    if (!FFirst) out += ' ';
    FFirst = false;
    const std::string* code = FMap.Find(UpCaseMorse(raw));
    if (code != nullptr)
      out += *code;
    else
      out += '/';
  }
}

int RunExportCommand(const TTextArgs& textArgs, const TMidiFileParams& params,
                     const TMorseOptions& morse, const std::string& output) {
  // The text is decoded while the file is written; an invalid byte, a blank
  // text or (with --strict) a character without a code is found before the
  // file is complete, so the target stays as it was.
  const std::unique_ptr<TTextSource> text = OpenTextSource(textArgs, true, BLANK_TEXT_MESSAGE);
  TUncodedReportingSource source(*text, params.Sound, morse, "nothing written");
  if (output == "-") {
    TFdStream out(kStdoutFd, "standard output");
    StreamMorseMidi(out, source, params);
  } else {
    ExportMorseMidiFile(PathFromUtf8(output), source, params);
  }
  return EXIT_STATUS_OK;
}

int RunCodeCommand(const TTextArgs& textArgs, const TCodeOptions& options) {
  const TCliText text = LoadText(textArgs);
  TUtf8TextSource source(text.Utf8);
  TMidiFileParams params;
  params.Sound.WPM = options.WPM;
  params.PPQ = options.PPQ;
  params.BPM = options.BPM;
  CheckFarnsworth(options.Morse, options.WPM);
  ApplyMorseOptions(options.Morse, params.Sound);
  if (!IsBlankUtf8(text.Utf8))
    ReportUncoded(source, params.Sound, options.Morse, "nothing printed");
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(params.Sound);
  TTextWalk walk(*morse, params.Sound.Extended);
  std::string out;
  TSignCodePrinter printer(out);
  std::u16string chunk(1 << 14, u'\0');
  source.Rewind();
  for (;;) {
    const std::size_t n = source.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    walk.Walk(std::u16string_view(chunk.data(), n), printer);
    if (out.size() >= (1 << 20)) {
      WriteStdout(out);
      out.clear();
    }
  }
  walk.Finish(printer);
  out += '\n';
  if (options.Timing) out += DescribeTiming(source, params);
  WriteStdout(out);
  return EXIT_STATUS_OK;
}

int RunSelfTestCommand() {
  const TSelfTestReport report = RunMorseSelfTest();
  std::string text;
  for (const char c : report.Text)
    if (c != '\r') text += c;  // the report's lines end in CR LF; print them with LF
  if (text.empty() || text.back() != '\n') text += '\n';
  WriteStdout(text);
  return report.Ok ? EXIT_STATUS_OK : EXIT_STATUS_FAILED;
}

int RunNoteNameCommand(const std::string& number) {
  if (!LooksLikeInteger(number)) throw EUsageError("note-name: '" + number + "' is not an integer");
  // Any integer is accepted; one beyond 32 bits is as invalid a note as 128.
  const auto v = ParseDecimal(number);
  const int32_t note =
      (v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
          ? static_cast<int32_t>(*v)
          : -1;
  WriteStdout(GetNoteName(note) + "\n");
  return EXIT_STATUS_OK;
}

int RunCli(int argc, const char* const* argv) {
#ifdef _WIN32
  // MIDI files and texts pass through as bytes, without CR LF translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  CLI::App app{"Zandrel turns text into International Morse code and renders it as MIDI.", PROGRAM};
  app.set_version_flag("--version", std::string(PROGRAM) + " " + ZANDREL_VERSION);
  app.require_subcommand(0, 1);
  // "/path" is a file, never an option, on Windows too (CLI11 would read it as
  // a Windows-style "/option" there).
  app.allow_windows_style_options(false);
  app.footer("Exit status: 0 success, 1 failure, 2 usage error.");

  TSoundOptions exportOpts;
  std::string output;
  CLI::App* exportCmd = app.add_subcommand(
      "export", "Write a Standard MIDI File (format 0, one track) of the text's Morse code");
  AddSoundOptions(*exportCmd, exportOpts, -1);
  exportCmd->add_flag("--lyrics", exportOpts.Lyrics,
                      "Add a Lyric event (FF 05) with each character at its first note, for "
                      "players and DAWs that show the letters");
  exportCmd->add_option("-o", output, "The file to write (- writes the file to standard output)")
      ->type_name("FILE");
  TAudioArgs exportAudio;
  AddAudioExportOptions(*exportCmd, exportAudio);

  TSoundOptions playOpts;
  TPlayOutputArgs playOutput;
  CLI::App* playCmd =
      app.add_subcommand("play", "Play the text's Morse code on a MIDI output, in real time");
  AddSoundOptions(*playCmd, playOpts, PLAY_DEFAULT_PROGRAM);
  AddPlayOutputOptions(*playCmd, playOutput);
  TAudioArgs playAudio;
  AddAudioPlayOptions(*playCmd, playAudio);
  bool playEcho = false;
  playCmd->add_flag("--echo", playEcho,
                    "Print each character on standard output as it starts to sound");

  TTextArgs codeText;
  TCodeOptions codeOpts;
  CLI::App* codeCmd = app.add_subcommand("code", "Print the Morse code of the text");
  AddTextOptions(*codeCmd, codeText);
  AddMorseOptions(*codeCmd, codeOpts.Morse, true);
  codeCmd->add_flag("--timing", codeOpts.Timing,
                    "After the code, print how long the rhythm lasts in a file and in playback "
                    "(at --wpm, --farnsworth, --ppq and --bpm)");
  AddIntOption(*codeCmd, "-w,--wpm", codeOpts.WPM, 1, std::numeric_limits<int32_t>::max(),
               "Speed for --timing in words per minute (1 or more; default 18)");
  AddIntOption(*codeCmd, "--bpm", codeOpts.BPM, 4, 60000000,
               "Tempo for --timing (4 to 60000000; default 120)");
  AddIntOption(*codeCmd, "--ppq", codeOpts.PPQ, 1, 32767,
               "Ticks per quarter note for --timing (1 to 32767; default 480)");

  TDecodeArgs decodeArgs;
  CLI::App* decodeCmd = app.add_subcommand(
      "decode", "Print the text of a Morse MIDI file (format 0 or 1, the notes of all channels)");
  AddDecodeOptions(*decodeCmd, decodeArgs);

  TKeyArgs keyArgs;
  CLI::App* keyCmd = app.add_subcommand(
      "key", "Key Morse live from a paddle or straight key on a MIDI input, sound it and print it");
  AddKeyOptions(*keyCmd, keyArgs);

  CLI::App* selfTestCmd = app.add_subcommand("selftest", "Run the Morse table self-test");

  std::string noteNumber;
  CLI::App* noteNameCmd =
      app.add_subcommand("note-name", "Print the note name of MIDI note N (\"F 5\" for 77)");
  noteNameCmd->add_option("N", noteNumber, "The MIDI note number (any integer)")->required();

  try {
    try {
      app.parse(argc, argv);
      for (const TTextArgs* t : {&exportOpts.Text, &playOpts.Text, &codeText})
        if (!t->Words.empty() && !t->InputFile.empty())
          throw EUsageError("give the text either as TEXT or with -i FILE, not both");
      if (exportCmd->parsed()) {
        if (exportCmd->count("-o") == 0 || output.empty())
          throw EUsageError("export needs -o FILE (-o - writes to standard output)");
        if (IsAudioExport(exportAudio, output))
          return RunAudioExport(exportOpts.Text, exportOpts.FileParams().Sound, exportAudio,
                                output);
        return RunExportCommand(exportOpts.Text, exportOpts.FileParams(), exportOpts.Morse, output);
      }
      if (playCmd->parsed()) {
        const TMorseSound sound = playOpts.FileParams().Sound;
        if (IsTonePlay(playAudio)) return RunTonePlay(playOpts.Text, sound, playAudio);
        return RunPlayCommand({playOpts.Text, playOutput, sound, playOpts.Morse, playEcho});
      }
      if (codeCmd->parsed()) return RunCodeCommand(codeText, codeOpts);
      if (decodeCmd->parsed()) return RunDecodeCommand(decodeArgs);
      if (keyCmd->parsed()) return RunKeyCommand(keyArgs);
      if (selfTestCmd->parsed()) return RunSelfTestCommand();
      if (noteNameCmd->parsed()) return RunNoteNameCommand(noteNumber);
      throw EUsageError("a command is required: export, play, code, decode, selftest or note-name");
    } catch (const CLI::Success& e) {
      return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
      throw EUsageError(e.what());
    }
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", PROGRAM, OneLine(e.what()).c_str(),
                 PROGRAM);
    return EXIT_STATUS_USAGE;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
    return EXIT_STATUS_FAILED;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, OneLine(e.what()).c_str());
    return EXIT_STATUS_FAILED;
  }
}

}  // namespace zandrel::cli
