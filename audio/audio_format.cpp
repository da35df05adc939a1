// The audio formats by name and suffix and the check of a file's settings:
// the part of audio files that needs no codec, so that a program can refuse
// bad options before it loads the library that writes the files.
#include <algorithm>
#include <array>
#include <string>

#include "audio/audio_file.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

// Both tables are in ascending order, and RateList shows them in this order in the error messages.
constexpr std::array<int32_t, 5> OPUS_RATES{8000, 12000, 16000, 24000, 48000};
constexpr std::array<int32_t, 9> MPEG_RATES{8000,  11025, 12000, 16000, 22050,
                                            24000, 32000, 44100, 48000};

// Changes only ASCII letters, whatever the locale; other bytes, such as those of UTF-8 characters,
// pass through as they are.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

template <std::size_t N>
std::string RateList(const std::array<int32_t, N>& rates) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) {
    // The last rate is joined with "or", the others with commas: OPUS_RATES gives "8000, 12000,
    // 16000, 24000 or 48000".
    if (i > 0) s += i + 1 == N ? " or " : ", ";
    s += std::to_string(rates[i]);
  }
  return s;
}

}  // namespace

std::optional<EAudioFormat> AudioFormatByName(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "wav") return EAudioFormat::Wav;
  if (n == "flac") return EAudioFormat::Flac;
  if (n == "ogg") return EAudioFormat::Ogg;
  if (n == "opus") return EAudioFormat::Opus;
  if (n == "mp3") return EAudioFormat::Mp3;
  return std::nullopt;
}

std::optional<EAudioFormat> AudioFormatFromPath(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // extension() keeps the dot, so this catches both no suffix ("") and a bare dot ("."). A file
  // named just ".wav" has no extension either and gives nothing.
  if (ext.size() < 2) return std::nullopt;
  ext = Lower(ext.substr(1));
  // "oga" counts only as a suffix; AudioFormatByName does not take it as a format name. "take.OGA"
  // becomes "oga" here and gives Ogg.
  if (ext == "oga") return EAudioFormat::Ogg;
  return AudioFormatByName(ext);
}

const char* AudioFormatName(EAudioFormat format) {
  switch (format) {
    case EAudioFormat::Wav:
      return "wav";
    case EAudioFormat::Flac:
      return "flac";
    case EAudioFormat::Ogg:
      return "ogg";
    case EAudioFormat::Opus:
      return "opus";
    case EAudioFormat::Mp3:
      return "mp3";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

int32_t DefaultSampleRate(EAudioFormat format) {
  return format == EAudioFormat::Opus ? 48000 : DEFAULT_SAMPLE_RATE;
}

void CheckAudioFileParams(const TAudioFileParams& params) {
  // Runs first, so bad tone settings are reported before a rate the format cannot take.
  CheckToneParams(params.Tone);
  const int32_t rate = params.Tone.SampleRate;
  // The rate must match a table entry exactly: 44100 is refused for Opus but passes for MP3.
  if (params.Format == EAudioFormat::Opus &&
      std::find(OPUS_RATES.begin(), OPUS_RATES.end(), rate) == OPUS_RATES.end())
    throw ERangeError("Opus cannot have a sample rate of " + std::to_string(rate) + " Hz (" +
                      RateList(OPUS_RATES) + ")");
  if (params.Format == EAudioFormat::Mp3 &&
      std::find(MPEG_RATES.begin(), MPEG_RATES.end(), rate) == MPEG_RATES.end())
    throw ERangeError("MP3 cannot have a sample rate of " + std::to_string(rate) + " Hz (" +
                      RateList(MPEG_RATES) + ")");
  // Checked for the practice tone too, though only the synthesizer uses the program.
  if (params.Program < 0 || params.Program > 127)
    throw ERangeError("program " + std::to_string(params.Program) + " is out of range (0 to 127)");
}

}  // namespace zandrel
