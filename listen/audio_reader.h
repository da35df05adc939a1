// Audio files read block by block: WAV, FLAC, Ogg Vorbis, Opus, MP3 (and the
// other formats libsndfile knows), recognised by their content, through
// libsndfile's virtual I/O over a random-access byte source, so a file and
// standard input spooled to a temporary file read alike. Memory is one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "listen/audio_signature.h"
#include "midifile/midi_reader.h"

namespace zandrel {

// The bytes are not audio, or the audio is broken or cut short.
class EAudioReadError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

class TAudioReader {
 public:
  // Opens the audio in bytes (not owned; it must outlive the reader). name is
  // for messages. Throws EAudioReadError when the bytes are no audio libsndfile
  // reads.
  TAudioReader(TMidiBytes& bytes, std::string name);
  ~TAudioReader();
  TAudioReader(const TAudioReader&) = delete;
  TAudioReader& operator=(const TAudioReader&) = delete;

  int32_t SampleRate() const { return FRate; }
  int Channels() const { return FChannels; }

  // Fills mono with up to count samples, the channels' mean; returns how many
  // (0: the end). Throws EAudioReadError when the file is cut short or broken.
  std::size_t Read(float* mono, std::size_t count);

  // Back to the first sample (the file is opened again: every codec can).
  void Rewind();

 private:
  void Open();
  void Close() noexcept;

 public:
  // The virtual I/O's state, reached from libsndfile's C callbacks.
  struct TIo {
    TMidiBytes* Bytes = nullptr;
    uint64_t Pos = 0;
    std::string Error;  // what a read of the bytes threw
  };

 private:
  TIo FIo;
  std::string FName;
  void* FFile = nullptr;  // SNDFILE*
  int32_t FRate = 0;
  int FChannels = 0;
  int64_t FFrames = 0;        // what the header claims
  bool FExactFrames = false;  // whether the claim is exact (PCM and FLAC)
  int64_t FRead = 0;          // frames read so far
  std::vector<float> FBuf;    // interleaved frames
};

}  // namespace zandrel
