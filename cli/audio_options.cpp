/*
 * Registers the audio options of export and play, decides whether a command is for audio, and
 * hands the text to the audio module. The Add functions bind the options to a TAudioArgs, whose
 * unset fields hold values outside the options' ranges, and ToneParams turns what was given into
 * the module's units. With audio built in, both Run functions keep one order: volume, parameters,
 * whole text, module, rewind, sound. A mistake is thus met before a file or an output is opened.
 * Without audio the options still parse, and the Run functions end in an error.
 */
#include "cli/audio_options.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "cli/command_text.h"
#include "cli/options.h"
#include "cli/stoppable.h"
#include "cli/usage.h"
#include "morse/text_split.h"
#include "text/utf.h"

#ifdef ZANDREL_WITH_AUDIO
#include "cli/audio_loader.h"
#endif

#ifdef _WIN32
#include <io.h>
// The Windows C runtime names this call with an underscore; the macro lets TProgressBar use one
// spelling.
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace zandrel::cli {

namespace {

constexpr const char* AUDIO_SUFFIXES = ".wav, .flac, .ogg, .opus or .mp3";
constexpr int32_t MIN_RATE = 8000;
constexpr int32_t MAX_RATE = 192000;

void AddToneOptions(CLI::App& cmd, TAudioArgs& args) {
  // --rate may follow --tone on the command line, so this bound is half the highest rate, 96000
  // Hz. A tone of 30000 Hz with --rate 44100 passes here; the pair can only be judged once parsing
  // is over.
  AddDecimalOption(cmd, "--tone", args.ToneHz, 20, MAX_RATE / 2.0, " Hz",
                   "Tone frequency in Hz, 20 up to below half the --rate (default: the frequency "
                   "of --note, 698.46 for F5)");
  AddDecimalOption(cmd, "--rise", args.RiseMs, 0, 100, " ms",
                   "Rise and fall of each tone, raised cosine, in ms (0 to 100; default 5)");
  cmd.add_option_function<std::string>(
         "--rate",
         [&args](const std::string& value) {
           args.Rate = static_cast<int32_t>(ParseWholeOption("--rate", value, MIN_RATE, MAX_RATE));
         },
         "Sample rate in Hz (8000 to 192000; default 44100, 48000 for Opus)")
      ->type_name("HZ");
  AddDecimalOption(cmd, "--volume", args.Volume, 0, 100, " %",
                   "Peak level of the tone in percent of full scale (above 0, up to 100; "
                   "default 50)");
}

}  // namespace

bool AnyToneOption(const TAudioArgs& a) {
  // Each test mirrors the unset value in TAudioArgs: 0 for the tone and the rate, -1 for the rise
  // and the volume. So --rise 0, a tone with hard edges, counts as given.
  return a.ToneHz > 0 || a.RiseMs >= 0 || a.Rate > 0 || a.Volume >= 0;
}

namespace {

bool AnyBandOption(const TAudioArgs& a) {
  // An --snr may be negative, down to -60, so its unset value is -1000 and the limit here -100:
  // --snr -10 counts as given. A new default or range must keep the two apart.
  return a.SnrDb > -100 || a.FadingDb >= 0 || a.FadingRate >= 0 || a.FistPercent >= 0 ||
         a.Seed >= 0;
}

}  // namespace

void CheckVolume(const TAudioArgs& a) {
  // An unset volume is -1, so the exact comparison meets only a given 0.
  if (a.Volume == 0)
    throw EUsageError(
        "--volume: 0 is silence: give more than 0, up to 100 (percent of full scale)");
}

#ifdef ZANDREL_WITH_AUDIO
const TAudioModule& AudioActions(const std::string& what) {
  std::string why;
  const TAudioModule* module = LoadAudioModule(&why);
  // The caller's words bring their own verb: "audio files are" becomes "audio files are not
  // available: ...".
  if (module == nullptr) throw EZandrelError(what + " not available: " + why);
  return *module;
}
#endif

#ifdef ZANDREL_WITH_AUDIO
// Options not given leave the defaults of TToneParams in place. Milliseconds become seconds and
// percent a fraction: --rise 5 gives 0.005, --volume 50 gives 0.5.
TToneParams ToneParams(const TMorseSound& sound, const TAudioArgs& args, int32_t defaultRate) {
  TToneParams p;
  p.Sound = sound;
  p.ToneHz = args.ToneHz;
  if (args.RiseMs >= 0) p.RiseSeconds = args.RiseMs / 1000.0;
  p.SampleRate = args.Rate > 0 ? args.Rate : defaultRate;
  if (args.Volume >= 0) p.Volume = args.Volume / 100.0;
  // One band option is enough to come here: --fading 10 alone leaves the noise off but still sets
  // a seed.
  if (AnyBandOption(args)) {
    TBandConditions& b = p.Band;
    b.Noise = args.SnrDb > -100;
    if (b.Noise) b.SnrDb = args.SnrDb;
    if (args.FadingDb >= 0) b.FadingDb = args.FadingDb;
    if (args.FadingRate >= 0) b.FadingRateHz = args.FadingRate;
    if (args.FistPercent >= 0) b.FistPercent = args.FistPercent;
    // Only a negative seed means unset, so --seed 0 is a fixed seed like any other.
    b.Seed = args.Seed >= 0 ? static_cast<uint64_t>(args.Seed) : std::random_device{}();
  }
  return p;
}

namespace {

// A progress bar on standard error, only when it is a terminal and only once
// the render has taken more than a moment; redrawn at most ten times a second.
class TProgressBar {
 public:
  // Descriptor 2 is standard error, where the bar is drawn.
  TProgressBar() : FTerminal(isatty(2) != 0), FStart(std::chrono::steady_clock::now()) {}
  ~TProgressBar() {
    // Ends the bar's line, so that what is printed next starts on a new one. This also holds when
    // the export throws, as the bar is a local of RunAudioExport.
    if (FShown) std::fputc('\n', stderr);
  }
  bool Wanted() const { return FTerminal; }
  void Show(int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Nothing for a quick render; then at most ten redraws a second, and the
    // last one always, so the bar ends full.
    if (!FShown && now - FStart < std::chrono::milliseconds(500)) return;
    // Only a call with done below total is held back. The half-second test above comes first, so a
    // render finished in 300 ms draws nothing at all, not even its last call.
    if (done < total && now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    FShown = true;
    // A total of 0 counts as finished, which avoids a division by zero.
    const double f = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    constexpr int WIDTH = 40;
    // Rounds down: 1 of 3 gives 13 marks and 33%.
    const int full = static_cast<int>(f * WIDTH);
    std::string bar(static_cast<std::size_t>(WIDTH), ' ');
    for (int i = 0; i < full && i < WIDTH; ++i) bar[static_cast<std::size_t>(i)] = '#';
    // The carriage return goes back to the start of the line, and the fixed width makes each bar
    // cover the one before.
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(f * 100));
    std::fflush(stderr);
  }

 private:
  bool FTerminal;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLast;
};

}  // namespace
#endif

void AddAudioExportOptions(CLI::App& cmd, TAudioArgs& args) {
  cmd.add_option("--sound", args.Sound,
                 "Audio files: tone (a clean sine, the default) or synth (the embedded "
                 "synthesizer playing the notes, program from --program, default 80)")
      ->type_name("tone|synth")
      ->check(CLI::IsMember({"tone", "synth"}));
  // The name is checked while parsing; RunCli turns the ValidationError, a ParseError of CLI11,
  // into a usage error.
  cmd.add_option_function<std::string>(
         "--format",
         [&args](const std::string& value) {
#ifdef ZANDREL_WITH_AUDIO
           if (!AudioFormatByName(value))
#endif
             throw CLI::ValidationError(
                 "--format", "unknown audio format '" + value + "' (wav, flac, ogg, opus or mp3)");
           args.Format = value;
         },
         "Audio file format: wav, flac, ogg (Vorbis), opus or mp3 (default: from the suffix of "
         "-o; a file of another suffix is a MIDI file)")
      ->type_name("FORMAT");
  AddToneOptions(cmd, args);
  AddDecimalOption(cmd, "--snr", args.SnrDb, -60, 100, " dB",
                   "--sound tone: add white noise; the key-down tone's power over the noise's "
                   "within 3 kHz, in dB (default: no noise)");
  AddDecimalOption(cmd, "--fading", args.FadingDb, 0, 60, " dB",
                   "--sound tone: slow fading, the tone sinking by up to this many dB (default 0)");
  AddDecimalOption(cmd, "--fading-rate", args.FadingRate, 0.001, 10, " Hz",
                   "--sound tone: fades a second (default 0.1)");
  AddDecimalOption(cmd, "--fist", args.FistPercent, 0, 100, " %",
                   "--sound tone: hand-keyed timing, each element and gap varied at random with "
                   "a standard deviation of this % of a dot (default 0)");
  cmd.add_option("--seed", args.Seed,
                 "--sound tone: the seed of the noise, fading and fist (default: a new one each "
                 "run)")
      ->check(CLI::NonNegativeNumber);
}

void AddAudioPlayOptions(CLI::App& cmd, TAudioArgs& args) {
  cmd.add_option("--sound", args.Sound,
                 "midi (the notes on a MIDI output, the default) or tone (a clean sine on the "
                 "default audio output)")
      ->type_name("midi|tone")
      ->check(CLI::IsMember({"midi", "tone"}));
  // The band options are not offered here, so they stay unset and ToneParams adds no band
  // conditions to a played tone.
  AddToneOptions(cmd, args);
}

bool IsAudioExport(const TAudioArgs& args, const std::string& output) {
  // --sound alone makes the target audio whatever the suffix of -o; RunAudioExport then refuses a
  // name that tells no format.
  bool audio = !args.Format.empty() || !args.Sound.empty();
#ifdef ZANDREL_WITH_AUDIO
  if (output != "-" && AudioFormatFromPath(PathFromUtf8(output))) audio = true;
#else
  // Without audio, a file named as audio is refused rather than written as MIDI.
  const std::string ext = PathFromUtf8(output).extension().string();
  for (const char* e : {".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3"})
    if (ext == e) audio = true;
#endif
  if (!audio && AnyToneOption(args))
    throw EUsageError(
        "--tone, --rise, --rate and --volume are for audio files: give -o a file ending in " +
        std::string(AUDIO_SUFFIXES) + ", or --format");
  if (audio && output == "-")
    throw EUsageError("an audio file cannot be written to standard output: give -o FILE");
  // An empty Sound passes, since tone is the default for files.
  if (AnyBandOption(args) && (!audio || args.Sound == "synth"))
    throw EUsageError(
        "--snr, --fading, --fading-rate, --fist and --seed are for audio files "
        "with --sound tone");
  return audio;
}

int RunAudioExport(const TTextArgs& textArgs, const TMorseSound& sound, const TMorseOptions& morse,
                   const TAudioArgs& args, const std::string& output, int32_t splitMinutes) {
  CheckVolume(args);
#ifdef ZANDREL_WITH_AUDIO
  const std::filesystem::path path = PathFromUtf8(output);
  // --format wins over the suffix: --format flac with -o a.wav writes FLAC into a.wav.
  std::optional<EAudioFormat> format =
      args.Format.empty() ? AudioFormatFromPath(path) : AudioFormatByName(args.Format);
  if (!format)
    throw EUsageError("cannot tell the audio format of '" + output +
                      "': give it a name ending in " + AUDIO_SUFFIXES + ", or --format");
  TAudioFileParams params;
  params.Format = *format;
  params.Tone = ToneParams(sound, args, DefaultSampleRate(*format));
  params.Sound = args.Sound == "synth" ? EAudioSound::Synth : EAudioSound::Tone;
  params.Program = sound.ProgramChange >= 0 ? sound.ProgramChange : PLAY_PROGRAM;
  try {
    CheckAudioFileParams(params);
  } catch (const ERangeError& e) {
    // Rethrown as a usage error, so that RunCli exits with the usage status instead of the one for
    // failures.
    throw EUsageError(e.what());
  }
  // Read and check everything (the text, its characters without a code, the
  // audio module) before a byte is written.
  TCommandText text(textArgs, sound, morse, {"nothing written", true, true});
  text.Check();
  const TAudioModule& audio = AudioActions("audio files are");
  if (splitMinutes > 0) {
    // Check has read the text to its end; it has to go back before it is rendered. The same holds
    // for the single file below.
    text.Rewind();
    // Minutes become seconds: 5 gives 300.
    WriteSplitSet(text, sound, 60.0 * splitMinutes, path,
                  [&](const std::filesystem::path& name, TTextSource& part) {
                    audio.ExportFile(name, part, params, {});
                  });
    return EXIT_STATUS_OK;
  }
  TProgressBar bar;
  TAudioProgress progress;
  // Without a terminal the callback stays empty. It refers to bar, which must outlive the export.
  if (bar.Wanted()) progress = [&bar](int64_t done, int64_t total) { bar.Show(done, total); };
  text.Rewind();
  audio.ExportFile(path, text, params, progress);
  return EXIT_STATUS_OK;
#else
  (void)textArgs, (void)sound, (void)morse, (void)args, (void)output, (void)splitMinutes;
  throw EZandrelError("this build writes no audio files (built without libsndfile)");
#endif
}

bool IsTonePlay(const TAudioArgs& args) {
  if (args.Sound == "tone") return true;
  // Reached for --sound midi as well as for no --sound.
  if (AnyToneOption(args))
    throw EUsageError("--tone, --rise, --rate and --volume are for play --sound tone");
  return false;
}

int RunTonePlay(const TTextArgs& textArgs, const TMorseSound& sound, const TMorseOptions& morse,
                const TAudioArgs& args) {
  CheckVolume(args);
#ifdef ZANDREL_WITH_AUDIO
  const TToneParams params = ToneParams(sound, args, DEFAULT_SAMPLE_RATE);
  try {
    CheckToneParams(params);
  } catch (const ERangeError& e) {
    throw EUsageError(e.what());
  }
  TCommandText text(textArgs, sound, morse, {"nothing played", true, true});
  text.Check();
  const TAudioModule& audio = AudioActions("the audio output is");
  text.Rewind();
  const int signal =
      RunStoppable([&](std::stop_token stop) { audio.PlayTone(text, params, stop, {}); });
  // The shell's convention for a run ended by a signal: SIGINT, 2, gives 130.
  return signal != 0 ? 128 + signal : EXIT_STATUS_OK;
#else
  (void)textArgs, (void)sound, (void)morse, (void)args;
  throw EZandrelError("this build has no audio output (built without libsndfile)");
#endif
}

void RefuseMidiOnlyOptions(const CLI::App& cmd, const TAudioArgs& args, bool file) {
  // CLI11's count throws for an option the command does not have, so file may be true only for a
  // command with --lyrics. Likewise --velocity and --program must exist unless the sound is synth.
  // This test precedes the return for synth, whose files carry no lyrics either.
  if (file && cmd.count("--lyrics") > 0)
    throw EUsageError("--lyrics: an audio file has no lyrics (they are events of a MIDI file)");
  if (args.Sound == "synth") return;  // the synthesizer plays the notes: velocity and program
  if (cmd.count("--velocity") > 0)
    throw EUsageError(
        "--velocity: a tone has no velocity (it is for MIDI and for --sound synth); give "
        "--volume for its level");
  if (cmd.count("--program") > 0)
    throw EUsageError("--program: a tone has no instrument (it is for MIDI and for --sound synth)");
}

}  // namespace zandrel::cli
