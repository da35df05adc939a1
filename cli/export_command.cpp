// export: the text's Morse as a Standard MIDI File (to a file or standard
// output) or as an audio file.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/audio_options.h"
#include "cli/command_text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "fileio/byte_stream.h"
#include "midifile/morse_track.h"
#include "morse/text_split.h"
#include "text/utf.h"

namespace zandrel::cli {

namespace {

struct TExportArgs {
  TSoundOptions Sound;
  bool Lyrics = false;
  bool Markers = false;
  int32_t SplitMinutes = 0;  // 0: one file
  std::string Output;
  TAudioArgs Audio;
  const CLI::App* Cmd = nullptr;
};

int RunExport(const TExportArgs& a) {
  CheckTextArgs(a.Sound.Text);
  if (a.Cmd->count("-o") == 0 || a.Output.empty())
    throw EUsageError("export needs -o FILE (-o - writes to standard output)");
  if (a.SplitMinutes > 0 && a.Output == "-")
    throw EUsageError("--split-minutes writes several files: give -o FILE");
  if (IsAudioExport(a.Audio, a.Output)) {
    RefuseMidiOnlyOptions(*a.Cmd, a.Audio, true);
    if (a.Markers)
      throw EUsageError("--markers: an audio file has no markers (they are events of a MIDI file)");
    return RunAudioExport(a.Sound.Text, a.Sound.Sound(), a.Sound.Morse, a.Audio, a.Output,
                          a.SplitMinutes);
  }
  TMidiFileParams params = a.Sound.FileParams();
  params.Lyrics = a.Lyrics;
  params.Markers = a.Markers;
  if (a.SplitMinutes > 0) {
    // A text that can be read twice is checked whole before the first file
    // of the set is written; one read once is checked at its end, in the
    // last file.
    TCommandText text(a.Sound.Text, params.Sound, a.Sound.Morse,
                      {"nothing written", true, false, false});
    if (text.CanRewind()) {
      text.Check();
      text.Rewind();
    }
    WriteSplitSet(text, params.Sound, 60.0 * a.SplitMinutes, PathFromUtf8(a.Output),
                  [&params](const std::filesystem::path& name, TTextSource& part) {
                    ExportMorseMidiFile(name, part, params);
                  });
    return EXIT_STATUS_OK;
  }
  // The text is decoded while the file is written; an invalid byte, a blank
  // text or (with --strict) a character without a code is found before the
  // file is complete, so the target stays as it was.
  TCommandText text(a.Sound.Text, params.Sound, a.Sound.Morse, {"nothing written", true, false});
  if (a.Output == "-") {
    TFdStream out(1, "standard output");
    StreamMorseMidi(out, text, params);
  } else {
    ExportMorseMidiFile(PathFromUtf8(a.Output), text, params);
  }
  return EXIT_STATUS_OK;
}

}  // namespace

void AddExportCommand(TCommands& commands) {
  auto a = std::make_shared<TExportArgs>();
  CLI::App& cmd = commands.Add(
      "export",
      "Write the text's Morse code as a Standard MIDI File (format 0, one track), or as an audio "
      "file (WAV, FLAC, Ogg Vorbis, Opus or MP3) when -o ends in .wav, .flac, .ogg, .opus or "
      ".mp3 or --format is given",
      [a] { return RunExport(*a); });
  a->Cmd = &cmd;
  AddSoundOptions(cmd, a->Sound, -1);
  cmd.add_flag("--lyrics", a->Lyrics,
               "MIDI files: add a Lyric event (FF 05) with each character at its first note, for "
               "players and DAWs that show the letters (default: none)");
  cmd.add_flag("--markers", a->Markers,
               "MIDI files: add a Marker event (FF 06) with each word at its first note, for DAWs "
               "that show markers on the timeline (default: none)");
  AddWholeOption(cmd, "--split-minutes", a->SplitMinutes, 1, 1000000,
                 "Write several files, each ending at the first gap between words after N "
                 "minutes of Morse: -o book.mp3 writes book-001.mp3, book-002.mp3, ... (default: "
                 "one file)");
  cmd.add_option("-o", a->Output, "The file to write (- writes a MIDI file to standard output)")
      ->type_name("FILE");
  AddAudioExportOptions(cmd, a->Audio);
}

}  // namespace zandrel::cli
