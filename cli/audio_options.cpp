#include "cli/audio_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>

#include "cli/commands.h"
#include "cli/play_command.h"
#include "cli/utf8.h"

#ifdef ZANDREL_WITH_AUDIO
#include "cli/audio_loader.h"
#endif

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace zandrel::cli {

namespace {

constexpr const char* PROGRAM = "zandrel-cli";
constexpr const char* AUDIO_SUFFIXES = ".wav, .flac, .ogg, .opus or .mp3";
constexpr int32_t MIN_RATE = 8000;
constexpr int32_t MAX_RATE = 192000;

// A plain decimal number ("698.46", "5", "0.5"): digits with at most one point,
// nothing else; with signed, a leading minus too ("-10").
std::optional<double> ParseNumber(const std::string& s, bool isSigned = false) {
  if (s.empty()) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((s[i] < '0' || s[i] > '9') && s[i] != '.' && !(isSigned && i == 0 && s[i] == '-'))
      return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string Show(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void AddNumberOption(CLI::App& cmd, const std::string& name, double& target, double lo, double hi,
                     const std::string& unit, const std::string& help) {
  cmd.add_option_function<std::string>(
         name,
         [&target, name, lo, hi, unit](const std::string& value) {
           const auto v = ParseNumber(value, lo < 0);
           if (!v) throw CLI::ValidationError(name, "'" + value + "' is not a number");
           if (*v < lo || *v > hi)
             throw CLI::ValidationError(
                 name, value + " is out of range (" + Show(lo) + " to " + Show(hi) + unit + ")");
           target = *v;
         },
         help)
      ->type_name(unit == " Hz"   ? "HZ"
                  : unit == " ms" ? "MS"
                  : unit == " dB" ? "DB"
                                  : "N");
}

void AddToneOptions(CLI::App& cmd, TAudioArgs& args) {
  AddNumberOption(cmd, "--tone", args.ToneHz, 20, MAX_RATE / 2.0, " Hz",
                  "Tone frequency in Hz (default: the frequency of --note, 698.46 for F5); "
                  "below half the --rate");
  AddNumberOption(cmd, "--rise", args.RiseMs, 0, 100, " ms",
                  "Rise and fall of each tone, raised cosine, in ms (0 to 100; default 5)");
  cmd.add_option_function<std::string>(
         "--rate",
         [&args](const std::string& value) {
           const auto v = ParseNumber(value);
           if (!v || value.find('.') != std::string::npos)
             throw CLI::ValidationError("--rate", "'" + value + "' is not a whole number");
           if (*v < MIN_RATE || *v > MAX_RATE)
             throw CLI::ValidationError("--rate", value + " is out of range (" +
                                                      std::to_string(MIN_RATE) + " to " +
                                                      std::to_string(MAX_RATE) + ")");
           args.Rate = static_cast<int32_t>(*v);
         },
         "Sample rate in Hz (8000 to 192000; default 44100, 48000 for Opus)")
      ->type_name("HZ");
  AddNumberOption(cmd, "--volume", args.Volume, 0, 100, " %",
                  "Peak level of the tone in percent of full scale (0 to 100; default 50)");
}

bool AnyToneOption(const TAudioArgs& a) {
  return a.ToneHz > 0 || a.RiseMs >= 0 || a.Rate > 0 || a.Volume >= 0;
}

bool AnyBandOption(const TAudioArgs& a) {
  return a.SnrDb > -100 || a.FadingDb >= 0 || a.FadingRate >= 0 || a.FistPercent >= 0 ||
         a.Seed >= 0;
}

#ifdef ZANDREL_WITH_AUDIO
// The audio actions, loading the audio module the first time; what is missing
// names it ("audio files are not available: ...libzandrel_audio.so: cannot open
// shared object file...").
const TAudioModule& AudioActions(const std::string& what) {
  std::string why;
  const TAudioModule* module = LoadAudioModule(&why);
  if (module == nullptr) throw EZandrelError(what + " not available: " + why);
  return *module;
}
#endif

#ifdef ZANDREL_WITH_AUDIO
TToneParams ToneParams(const TMorseSound& sound, const TAudioArgs& args, int32_t defaultRate) {
  TToneParams p;
  p.Sound = sound;
  p.ToneHz = args.ToneHz;
  if (args.RiseMs >= 0) p.RiseSeconds = args.RiseMs / 1000.0;
  p.SampleRate = args.Rate > 0 ? args.Rate : defaultRate;
  if (args.Volume >= 0) p.Volume = args.Volume / 100.0;
  if (AnyBandOption(args)) {
    TBandConditions& b = p.Band;
    b.Noise = args.SnrDb > -100;
    if (b.Noise) b.SnrDb = args.SnrDb;
    if (args.FadingDb >= 0) b.FadingDb = args.FadingDb;
    if (args.FadingRate >= 0) b.FadingRateHz = args.FadingRate;
    if (args.FistPercent >= 0) b.FistPercent = args.FistPercent;
    b.Seed = args.Seed >= 0 ? static_cast<uint64_t>(args.Seed) : std::random_device{}();
  }
  return p;
}

// A progress bar on standard error, only when it is a terminal and only once
// the render has taken more than a moment; redrawn at most ten times a second.
class TProgressBar {
 public:
  TProgressBar() : FTerminal(isatty(2) != 0), FStart(std::chrono::steady_clock::now()) {}
  ~TProgressBar() {
    if (FShown) std::fputc('\n', stderr);
  }
  bool Wanted() const { return FTerminal; }
  void Show(int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Nothing for a quick render; then at most ten redraws a second, and the
    // last one always, so the bar ends full.
    if (!FShown && now - FStart < std::chrono::milliseconds(500)) return;
    if (done < total && now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    FShown = true;
    const double f = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    constexpr int WIDTH = 40;
    const int full = static_cast<int>(f * WIDTH);
    std::string bar(static_cast<std::size_t>(WIDTH), ' ');
    for (int i = 0; i < full && i < WIDTH; ++i) bar[static_cast<std::size_t>(i)] = '#';
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(f * 100));
    std::fflush(stderr);
  }

 private:
  bool FTerminal;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLast;
};
#endif

}  // namespace

void AddAudioExportOptions(CLI::App& cmd, TAudioArgs& args) {
  cmd.add_option("--sound", args.Sound,
                 "Audio files: tone (a clean sine, the default) or synth (the embedded "
                 "synthesizer playing the notes, program from --program, default 80)")
      ->type_name("tone|synth")
      ->check(CLI::IsMember({"tone", "synth"}));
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
  AddNumberOption(cmd, "--snr", args.SnrDb, -60, 100, " dB",
                  "--sound tone: add white noise; the key-down tone's power over the noise's "
                  "within 3 kHz, in dB (default: no noise)");
  AddNumberOption(cmd, "--fading", args.FadingDb, 0, 60, " dB",
                  "--sound tone: slow fading, the tone sinking by up to this many dB (default 0)");
  AddNumberOption(cmd, "--fading-rate", args.FadingRate, 0.001, 10, " Hz",
                  "--sound tone: fades a second (default 0.1)");
  AddNumberOption(cmd, "--fist", args.FistPercent, 0, 100, " %",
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
  AddToneOptions(cmd, args);
}

bool IsAudioExport(const TAudioArgs& args, const std::string& output) {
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
  if (AnyBandOption(args) && (!audio || args.Sound == "synth"))
    throw EUsageError(
        "--snr, --fading, --fading-rate, --fist and --seed are for audio files "
        "with --sound tone");
  return audio;
}

int RunAudioExport(const TTextArgs& textArgs, const TMorseSound& sound, const TAudioArgs& args,
                   const std::string& output) {
#ifdef ZANDREL_WITH_AUDIO
  const std::filesystem::path path = PathFromUtf8(output);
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
    throw EUsageError(e.what());
  }
  // Read and check everything before a byte is written.
  const TCliText text = LoadText(textArgs);
  if (IsBlankUtf8(text.Utf8)) throw EZandrelError(BLANK_TEXT_MESSAGE);
  const TAudioModule& audio = AudioActions("audio files are");
  TUtf8TextSource source(text.Utf8);
  TProgressBar bar;
  TAudioProgress progress;
  if (bar.Wanted()) progress = [&bar](int64_t done, int64_t total) { bar.Show(done, total); };
  audio.ExportFile(path, source, params, progress);
  return EXIT_STATUS_OK;
#else
  (void)textArgs, (void)sound, (void)args, (void)output;
  throw EZandrelError("this build writes no audio files (built without libsndfile)");
#endif
}

bool IsTonePlay(const TAudioArgs& args) {
  if (args.Sound == "tone") return true;
  if (AnyToneOption(args))
    throw EUsageError("--tone, --rise, --rate and --volume are for play --sound tone");
  return false;
}

int RunTonePlay(const TTextArgs& textArgs, const TMorseSound& sound, const TAudioArgs& args) {
#ifdef ZANDREL_WITH_AUDIO
  const TToneParams params = ToneParams(sound, args, DEFAULT_SAMPLE_RATE);
  try {
    CheckToneParams(params);
  } catch (const ERangeError& e) {
    throw EUsageError(e.what());
  }
  const TCliText text = LoadText(textArgs);
  if (IsBlankUtf8(text.Utf8)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, BLANK_TEXT_MESSAGE);
    return EXIT_STATUS_FAILED;
  }
  const TAudioModule& audio = AudioActions("the audio output is");
  TUtf8TextSource source(text.Utf8);
  const int signal =
      RunStoppable([&](std::stop_token stop) { audio.PlayTone(source, params, stop, {}); });
  return signal != 0 ? 128 + signal : EXIT_STATUS_OK;
#else
  (void)textArgs, (void)sound, (void)args;
  throw EZandrelError("this build has no audio output (built without libsndfile)");
#endif
}

}  // namespace zandrel::cli
