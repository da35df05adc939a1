#include "audio/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "audio/synth_renderer.h"
#include "fileio/byte_stream.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

// Samples rendered and written at a time.
constexpr std::size_t BLOCK_SAMPLES = 1 << 15;
// Bytes gathered before they go to the file: few system calls, little memory.
constexpr std::size_t WRITE_BUFFER_BYTES = 1 << 20;

// The file's format for libsndfile. WAV: plain PCM (format tag 1, the
// 44-byte header every reader takes), or RF64 for more samples than a WAV
// header counts. libsndfile's own way, RF64 turned into WAV on closing, leaves a
// WAVE_FORMAT_EXTENSIBLE header with a JUNK chunk that many readers refuse.
int SndfileFormat(EAudioFormat format, int64_t samples) {
  switch (format) {
    case EAudioFormat::Wav:
      return (samples > MAX_WAV_SAMPLES ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    case EAudioFormat::Flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case EAudioFormat::Ogg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case EAudioFormat::Opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case EAudioFormat::Mp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  }
  return 0;
}

// libsndfile's virtual file over an atomically replaced file. Appends are
// gathered in a buffer; a write behind the end (a header completed on closing)
// goes in place. An exception thrown by the stream is kept and the call
// reports failure to libsndfile; the writer throws it again afterwards.
class TSndfileTarget {
 public:
  explicit TSndfileTarget(TAtomicFileStream& stream) : FStream(stream) {
    FBuffer.reserve(WRITE_BUFFER_BYTES);
  }

  static SF_VIRTUAL_IO Io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* self) { return static_cast<TSndfileTarget*>(self)->Size(); };
    io.seek = [](sf_count_t offset, int whence, void* self) {
      return static_cast<TSndfileTarget*>(self)->Seek(offset, whence);
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };  // write only
    io.write = [](const void* ptr, sf_count_t count, void* self) {
      return static_cast<TSndfileTarget*>(self)->Write(ptr, count);
    };
    io.tell = [](void* self) { return static_cast<TSndfileTarget*>(self)->FPos; };
    return io;
  }

  // Sends what is gathered to the file.
  void Flush() {
    if (FBuffer.empty()) return;
    FStream.WriteBuffer(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }

  // The first failure of the stream, if any.
  std::exception_ptr Failure() const { return FFailure; }

 private:
  sf_count_t Size() const { return FSize; }

  sf_count_t Seek(sf_count_t offset, int whence) {
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to += FPos;
    if (whence == SEEK_END) to += FSize;
    if (to < 0 || to > FSize) return -1;
    FPos = to;
    return FPos;
  }

  sf_count_t Write(const void* ptr, sf_count_t count) {
    if (FFailure || count < 0) return 0;
    try {
      const auto* p = static_cast<const uint8_t*>(ptr);
      const sf_count_t inPlace = std::min(count, FSize - FPos);
      if (inPlace > 0) {
        const sf_count_t flushed = FSize - static_cast<sf_count_t>(FBuffer.size());
        // Bytes still in the buffer are changed there; the rest on the file.
        for (sf_count_t i = 0; i < inPlace; ++i) {
          const sf_count_t at = FPos + i;
          if (at >= flushed) {
            FBuffer[static_cast<std::size_t>(at - flushed)] = p[i];
          } else {
            const sf_count_t run = std::min(inPlace - i, flushed - at);
            FStream.WriteAt(static_cast<uint64_t>(at), p + i, static_cast<std::size_t>(run));
            i += run - 1;
          }
        }
        FPos += inPlace;
        p += inPlace;
      }
      const sf_count_t rest = count - std::max<sf_count_t>(inPlace, 0);
      if (rest > 0) {
        if (FBuffer.size() + static_cast<std::size_t>(rest) > WRITE_BUFFER_BYTES) Flush();
        if (static_cast<std::size_t>(rest) >= WRITE_BUFFER_BYTES)
          FStream.WriteBuffer(p, static_cast<std::size_t>(rest));
        else
          FBuffer.insert(FBuffer.end(), p, p + rest);
        FPos += rest;
        FSize += rest;
      }
      return count;
    } catch (...) {
      FFailure = std::current_exception();
      return 0;
    }
  }

  TAtomicFileStream& FStream;
  std::vector<uint8_t> FBuffer;
  sf_count_t FPos = 0;
  sf_count_t FSize = 0;
  std::exception_ptr FFailure;
};

struct TSndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using TSndfilePtr = std::unique_ptr<SNDFILE, TSndfileCloser>;

std::string Shown(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

bool IsLossy(EAudioFormat format) {
  return format == EAudioFormat::Ogg || format == EAudioFormat::Opus || format == EAudioFormat::Mp3;
}

}  // namespace

void ExportMorseAudioFile(const std::filesystem::path& target, TTextSource& text,
                          const TAudioFileParams& params, const TAudioProgress& progress) {
  CheckAudioFileParams(params);
  const bool isWav = params.Format == EAudioFormat::Wav;
  // -1: not counted.
  int64_t total = -1;
  if (progress || (isWav && text.CanRewind())) {
    total = MorseSampleCount(text, params.Tone.Sound, params.Tone.SampleRate);
    text.Rewind();
  }
  TToneParams tone = params.Tone;
  if (IsLossy(params.Format)) tone.Volume = std::min(tone.Volume, MAX_LOSSY_VOLUME);
  // The sound first: a missing soundfont fails before any file is made.
  std::unique_ptr<TSampleSource> sound;
  if (params.Sound == EAudioSound::Synth)
    sound = CreateSynthRenderer(text, tone, params.Program);
  else
    sound = std::make_unique<TToneRenderer>(text, tone);

  TAtomicFileStream stream(target);
  TSndfileTarget file(stream);
  SF_VIRTUAL_IO io = TSndfileTarget::Io();
  SF_INFO info{};
  info.samplerate = params.Tone.SampleRate;
  info.channels = 1;
  info.format = SndfileFormat(params.Format, total);
  TSndfilePtr snd(sf_open_virtual(&io, SFM_WRITE, &info, &file));
  if (!snd)
    throw EWriteError("cannot write " + Shown(target) + " as " + AudioFormatName(params.Format) +
                      ": " + sf_strerror(nullptr));
  // A sample beyond full scale is written at full scale, not wrapped round
  // (and FLAC's encoder would stop at it); the renderers keep within it.
  sf_command(snd.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (params.Format == EAudioFormat::Flac) {
    // FLAC's fastest level: Morse is silence and a few repeated tones, which
    // every level packs about as well, and the higher ones take much longer.
    double level = 0.0;
    sf_command(snd.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }

  const auto fail = [&](const char* what) {
    if (file.Failure()) std::rethrow_exception(file.Failure());
    throw EWriteError("cannot write " + Shown(target) + ": " + what);
  };
  std::vector<float> block(BLOCK_SAMPLES);
  int64_t done = 0;
  while (const std::size_t n = sound->Render(block.data(), block.size())) {
    // Only a WAV whose length was not known beforehand can get here.
    if (isWav && total < 0 && done + static_cast<int64_t>(n) > MAX_WAV_SAMPLES)
      throw EWriteError("cannot write " + Shown(target) +
                        ": the audio is too long for a WAV file (4 GiB); give the text as a "
                        "file, which is written as RF64 when it is this long");
    if (sf_write_float(snd.get(), block.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n))
      // libsndfile reports "No Error." when the encoder itself refused.
      fail(sf_error(snd.get()) != SF_ERR_NO_ERROR ? sf_strerror(snd.get())
                                                  : "the encoder could not take the audio");
    done += static_cast<int64_t>(n);
    if (progress) progress(done, total);
  }
  // Closing writes the last frames and completes the header.
  if (sf_close(snd.release()) != 0 || file.Failure()) fail("the encoder could not finish the file");
  file.Flush();
  stream.Commit();
}

}  // namespace zandrel
