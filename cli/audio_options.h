// The audio options of zandrel-cli: export to WAV, FLAC, Ogg Vorbis, Opus or
// MP3 (--sound tone|synth, --format, --tone, --rise, --rate, --volume), and
// play --sound tone, the practice tone on the default audio output.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/text_input.h"
#include "morse/sound.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

// The audio options as given; empty or 0: not given.
struct TAudioArgs {
  std::string Sound;   // export: "tone" or "synth"; play: "midi" or "tone"
  std::string Format;  // "wav", "flac", "ogg", "opus", "mp3"
  double ToneHz = 0;   // 0: the note's frequency
  double RiseMs = -1;  // below 0: the default, 5 ms
  int32_t Rate = 0;    // 0: the format's default
  double Volume = -1;  // percent of full scale; below 0: the default, 50
};

// Adds --sound, --format, --tone, --rise, --rate and --volume to export.
void AddAudioExportOptions(CLI::App& cmd, TAudioArgs& args);

// Adds --sound, --tone, --rise, --rate and --volume to play.
void AddAudioPlayOptions(CLI::App& cmd, TAudioArgs& args);

// Whether export writes an audio file: --format or --sound is given, or -o
// ends in an audio suffix. Throws EUsageError for audio options with a MIDI
// target (a file of another suffix, or standard output).
bool IsAudioExport(const TAudioArgs& args, const std::string& output);

// export to an audio file. The sound's PPQ, BPM and channel play no part.
// The text is read and checked as every command checks it (blank, characters
// without a code with --strict and --quiet) before the file is made.
int RunAudioExport(const TTextArgs& text, const TMorseSound& sound, const TMorseOptions& morse,
                   const TAudioArgs& args, const std::string& output);

// Whether play sounds the practice tone (--sound tone). Throws EUsageError for
// tone options without it.
bool IsTonePlay(const TAudioArgs& args);

// play --sound tone: the text on the default audio output. Exit status as play's.
int RunTonePlay(const TTextArgs& text, const TMorseSound& sound, const TMorseOptions& morse,
                const TAudioArgs& args);

// Refuses the options of the sound group that a tone does not use, when given:
// --velocity and --program (unless --sound synth) and, for a file, --lyrics.
// Throws EUsageError naming the option and why.
void RefuseMidiOnlyOptions(const CLI::App& cmd, const TAudioArgs& args, bool file);

}  // namespace zandrel::cli
