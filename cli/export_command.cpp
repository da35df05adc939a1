// export: the text's Morse as a Standard MIDI File (to a file or standard
// output) or as an audio file.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/audio_options.h"
#include "cli/command_text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "fileio/byte_stream.h"
#include "midifile/morse_track.h"
#include "text/utf.h"

namespace zandrel::cli {

namespace {

struct TExportArgs {
  TSoundOptions Sound;
  bool Lyrics = false;
  std::string Output;
  TAudioArgs Audio;
  const CLI::App* Cmd = nullptr;
};

int RunExport(const TExportArgs& a) {
  CheckTextArgs(a.Sound.Text);
  if (a.Cmd->count("-o") == 0 || a.Output.empty())
    throw EUsageError("export needs -o FILE (-o - writes to standard output)");
  if (IsAudioExport(a.Audio, a.Output)) {
    RefuseMidiOnlyOptions(*a.Cmd, a.Audio, true);
    return RunAudioExport(a.Sound.Text, a.Sound.Sound(), a.Sound.Morse, a.Audio, a.Output);
  }
  TMidiFileParams params = a.Sound.FileParams();
  params.Lyrics = a.Lyrics;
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
  cmd.add_option("-o", a->Output, "The file to write (- writes a MIDI file to standard output)")
      ->type_name("FILE");
  AddAudioExportOptions(cmd, a->Audio);
}

}  // namespace zandrel::cli
