// The audio options of zandrel-cli: export to WAV, FLAC, Ogg Vorbis, Opus or
// MP3 (--sound tone|synth, --format, --tone, --rise, --rate, --volume), and
// play --sound tone, the practice tone on the default audio output.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/text_input.h"
#include "morse/sound.h"

#ifdef ZANDREL_WITH_AUDIO
#include "audio/audio_module.h"
#endif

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
  // Band conditions (export --sound tone); below 0 or unset: off.
  double SnrDb = -1000;  // below -100: no noise
  double FadingDb = -1;
  double FadingRate = -1;
  double FistPercent = -1;
  int64_t Seed = -1;
};

// Whether --tone, --rise, --rate or --volume is given.
bool AnyToneOption(const TAudioArgs& args);

// Throws EUsageError for a --volume of 0 (silence), the one value of its
// range that is refused.
void CheckVolume(const TAudioArgs& args);

#ifdef ZANDREL_WITH_AUDIO
// The audio actions, loading the audio module the first time. Throws
// EZandrelError naming what is missing ("<what> not available: ...").
const TAudioModule& AudioActions(const std::string& what);

// The tone the options ask for, of sound's note and speeds, at defaultRate
// unless --rate; not checked (CheckToneParams).
TToneParams ToneParams(const TMorseSound& sound, const TAudioArgs& args, int32_t defaultRate);
#endif

// Adds --sound, --format, --tone, --rise, --rate, --volume and the band
// conditions (--snr, --fading, --fading-rate, --fist, --seed) to export.
void AddAudioExportOptions(CLI::App& cmd, TAudioArgs& args);

// Adds --sound, --tone, --rise, --rate and --volume to play.
void AddAudioPlayOptions(CLI::App& cmd, TAudioArgs& args);

// Whether export writes an audio file: --format or --sound is given, or -o
// ends in an audio suffix. Throws EUsageError for audio options with a MIDI
// target (a file of another suffix, or standard output).
bool IsAudioExport(const TAudioArgs& args, const std::string& output);

// export to an audio file. The sound's PPQ, BPM and channel play no part.
// The text is read and checked as every command checks it (blank, characters
// without a code with --strict and --quiet) before the file is made. With
// splitMinutes > 0 the text goes to a set of files (WriteSplitSet).
int RunAudioExport(const TTextArgs& text, const TMorseSound& sound, const TMorseOptions& morse,
                   const TAudioArgs& args, const std::string& output, int32_t splitMinutes = 0);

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
