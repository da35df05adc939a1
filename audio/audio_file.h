// Morse audio files: a text rendered as sound and written with libsndfile to
// WAV, FLAC, Ogg Vorbis, Opus or MP3, streamed block by block and saved
// atomically (the target is replaced only once the file is complete).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/tone_renderer.h"
#include "morse/sound.h"
#include "text/text_source.h"

namespace zandrel {

enum class EAudioFormat { Wav, Flac, Ogg, Opus, Mp3 };

// What sounds the Morse: the practice tone, or the embedded synthesizer
// playing the notes (General MIDI soundfont, reverb and chorus off).
enum class EAudioSound { Tone, Synth };

// The format named "wav", "flac", "ogg", "opus" or "mp3" (any case); nothing
// for another name.
std::optional<EAudioFormat> AudioFormatByName(std::string_view name);

// The format of a file name's suffix (.wav, .flac, .ogg or .oga, .opus, .mp3;
// any case); nothing for another suffix or none.
std::optional<EAudioFormat> AudioFormatFromPath(const std::filesystem::path& path);

// The format's usual name: "wav", "flac", "ogg", "opus", "mp3".
const char* AudioFormatName(EAudioFormat format);

// The sample rate a format gets when none is asked for: 48000 for Opus (it
// takes no other rate near the usual one), DEFAULT_SAMPLE_RATE otherwise.
int32_t DefaultSampleRate(EAudioFormat format);

// The most samples a plain WAV file holds (16-bit mono): its header counts the
// bytes after its first 8 in 32 bits. Longer audio is written as RF64.
inline constexpr int64_t MAX_WAV_SAMPLES = (int64_t{0xFFFFFFFF} - 36) / 2;

// The highest peak of the tone in a lossy file (Ogg Vorbis, Opus, MP3): the
// encoders' error adds to the peaks, and a louder tone would come back from the
// decoder clipped. A higher volume is written at this one.
inline constexpr double MAX_LOSSY_VOLUME = 0.6;

// An audio file: its sound, its format and, for the synthesizer, its program.
struct TAudioFileParams {
  TToneParams Tone;  // speeds, note (and, for the tone, frequency, rise, volume), rate
  EAudioFormat Format = EAudioFormat::Wav;
  EAudioSound Sound = EAudioSound::Tone;
  int32_t Program = PLAY_PROGRAM;  // the synthesizer's General MIDI program, 0..127
};

// Throws ERangeError when the format cannot be written at the params' rate
// (Opus: 8000, 12000, 16000, 24000 or 48000 Hz; MP3: the MPEG rates 8000 to
// 48000), or for tone settings CheckToneParams refuses.
void CheckAudioFileParams(const TAudioFileParams& params);

// Called now and then while a file is rendered: samples done and the total.
using TAudioProgress = std::function<void(int64_t done, int64_t total)>;

// Renders the text (read from where the source is) and writes it to target,
// replacing the file only once it is complete. The audio ends with a word gap
// of silence after the last tone. WAV is plain 16-bit PCM (format tag 1) up to
// MAX_WAV_SAMPLES and RF64 beyond. With a progress callback, or for WAV from a
// source that can rewind, the source is walked twice (it is rewound), the first
// time to count the samples; WAV from a source that cannot rewind is plain
// WAV, and a text too long for it fails with EWriteError.
// Throws ERangeError (bad params), EFCreateError (the file cannot be created),
// EWriteError (writing or encoding fails), EZandrelError (no synthesizer or
// soundfont for EAudioSound::Synth); after any of them the target is as it was
// and no temporary file is left.
void ExportMorseAudioFile(const std::filesystem::path& target, TTextSource& text,
                          const TAudioFileParams& params, const TAudioProgress& progress = {});

// Writes keyed tones (TTimedToneRenderer: the first at the start, a word gap
// of silence after the last) to target as the practice tone, in params'
// format, rate, frequency, rise and volume (params.Sound is not looked at),
// replacing the file only once it is complete. Throws as ExportMorseAudioFile.
void ExportToneAudioFile(const std::filesystem::path& target, std::vector<TTimedTone> tones,
                         const TAudioFileParams& params);

}  // namespace zandrel
