/*
 * Decodes an audio file from a random-access byte source into blocks of mono float samples, with
 * libsndfile doing the decoding. libsndfile fetches its bytes through five C callbacks, which
 * share one TIo holding the source, the position and the first read error. Open must succeed
 * before Read, as it checks the header and sets the channel count, frame count and buffer size
 * Read works with. An error inside a callback is only stored, and Open or Read throws it once
 * libsndfile has returned.
 */
#include "listen/audio_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace zandrel {

namespace {

// The sample rates read: a header may claim any number.
constexpr int MIN_READ_RATE = 1000;
constexpr int MAX_READ_RATE = 768000;

// Frames read at once: about a tenth of a second at 44.1 kHz.
constexpr std::size_t BLOCK_FRAMES = 4096;

using TIo = TAudioReader::TIo;

sf_count_t IoLength(void* user) {
  return static_cast<sf_count_t>(static_cast<TIo*>(user)->Bytes->Size());
}

// A target past the end is accepted, and IoRead then gives 0 bytes there; a negative one returns
// -1 and leaves Pos as it was.
sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
  TIo& io = *static_cast<TIo*>(user);
  const auto size = static_cast<sf_count_t>(io.Bytes->Size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<sf_count_t>(io.Pos);
  if (whence == SEEK_END) base = size;
  const sf_count_t to = base + offset;
  if (to < 0) return -1;
  io.Pos = static_cast<uint64_t>(to);
  return to;
}

sf_count_t IoRead(void* ptr, sf_count_t count, void* user) {
  TIo& io = *static_cast<TIo*>(user);
  if (count <= 0 || io.Pos >= io.Bytes->Size()) return 0;
  try {
    const std::size_t n =
        io.Bytes->ReadAt(io.Pos, static_cast<uint8_t*>(ptr), static_cast<std::size_t>(count));
    io.Pos += n;
    return static_cast<sf_count_t>(n);
  } catch (const std::exception& e) {
    // No exception may cross libsndfile's C frames: kept, and thrown after.
    if (io.Error.empty()) io.Error = e.what();
    return 0;
  }
}

sf_count_t IoWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t IoTell(void* user) {
  return static_cast<sf_count_t>(static_cast<TIo*>(user)->Pos);
}

}  // namespace

TAudioReader::TAudioReader(TMidiBytes& bytes, std::string name) : FName(std::move(name)) {
  // Set before Open, because sf_open_virtual already reads through the callbacks.
  FIo.Bytes = &bytes;
  Open();
}

TAudioReader::~TAudioReader() {
  Close();
}

void TAudioReader::Open() {
  static SF_VIRTUAL_IO io{&IoLength, &IoSeek, &IoRead, &IoWrite, &IoTell};
  FIo.Pos = 0;
  FIo.Error.clear();
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &FIo);
  if (file == nullptr) {
    // Checked first: libsndfile saw a failed read only as missing bytes, so its own message would
    // blame the format.
    if (!FIo.Error.empty()) throw EAudioReadError("cannot read " + FName + ": " + FIo.Error);
    throw EAudioReadError(FName + " is not an audio file Zandrel can read (" +
                          sf_strerror(nullptr) + ")");
  }
  // FFile is not set yet, so Close could not find this handle; each rejection below closes it
  // before throwing.
  if (info.channels <= 0 || info.samplerate < MIN_READ_RATE || info.samplerate > MAX_READ_RATE) {
    sf_close(file);
    throw EAudioReadError(
        FName + " has no sound Zandrel can hear (" + std::to_string(info.channels) +
        " channels at " + std::to_string(info.samplerate) + " Hz; it takes " +
        std::to_string(MIN_READ_RATE) + " to " + std::to_string(MAX_READ_RATE) + " Hz)");
  }
  // A WAV or AIFF file whose data chunk claims more than the file holds was
  // cut short; libsndfile reads what there is and says so only in its log.
  char log[4096] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  if (std::strstr(log, "(should be") != nullptr) {
    sf_close(file);
    throw EAudioReadError(FName + " is cut short (its header claims more sound than it holds)");
  }
  FFile = file;
  FRate = info.samplerate;
  FChannels = info.channels;
  FFrames = info.frames;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  FExactFrames = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                  major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC) &&
                 sub != SF_FORMAT_VORBIS && sub != SF_FORMAT_OPUS;
  FRead = 0;
  // Room for one interleaved block: stereo needs 4096 * 2 = 8192 floats.
  FBuf.resize(BLOCK_FRAMES * static_cast<std::size_t>(FChannels));
}

// Clearing FFile matters when Open throws inside Rewind: the destructor calls Close again and must
// not close the handle twice.
void TAudioReader::Close() noexcept {
  if (FFile != nullptr) sf_close(static_cast<SNDFILE*>(FFile));
  FFile = nullptr;
}

void TAudioReader::Rewind() {
  Close();
  Open();
}

std::size_t TAudioReader::Read(float* mono, std::size_t count) {
  auto* file = static_cast<SNDFILE*>(FFile);
  const std::size_t ch = static_cast<std::size_t>(FChannels);
  std::size_t done = 0;
  while (done < count) {
    // A request for 10000 samples is read as 4096, 4096 and 1808 frames.
    const std::size_t want = std::min(count - done, BLOCK_FRAMES);
    const sf_count_t got = sf_readf_float(file, FBuf.data(), static_cast<sf_count_t>(want));
    // Comes before the test of got, since a failed byte read otherwise looks like the end of the
    // audio.
    if (!FIo.Error.empty()) throw EAudioReadError("cannot read " + FName + ": " + FIo.Error);
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (ch == 1) {
      std::copy_n(FBuf.data(), n, mono + done);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c) sum += FBuf[i * ch + c];
        mono[done + i] = sum / static_cast<float>(ch);
      }
    }
    done += n;
    FRead += got;
    if (n < want) break;
  }
  // Damage is reported only by a call that yields nothing, so the samples decoded before it are
  // handed out first.
  if (done == 0) {
    if (sf_error(file) != SF_ERR_NO_ERROR)
      throw EAudioReadError("cannot read " + FName + ": " + sf_strerror(file));
    if (FExactFrames && FRead < FFrames)
      throw EAudioReadError(FName + " is cut short: " + std::to_string(FRead) + " of " +
                            std::to_string(FFrames) + " samples");
  }
  return done;
}

}  // namespace zandrel
