// The Standard MIDI File container: header and track chunks, big-endian
// integers and variable-length quantities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fileio/byte_stream.h"

namespace zandrel {

// A growable array of bytes. Its length is kept within a signed 32-bit count.
using TByteArray = std::vector<uint8_t>;

// The largest value a variable-length quantity holds (four bytes of 7 bits).
inline constexpr uint32_t MAX_VAR_LEN = 0x0FFFFFFF;

// Writes the pieces of a MIDI file to a stream it does not own, at the stream's
// current position. Nothing is buffered: each call hands its bytes to the stream.
class TMidiWriter {
 public:
  explicit TMidiWriter(TStream& AStream) : FStream(AStream) {}

  // The 14-byte header chunk: "MThd", length 6, then the three values unchanged.
  void WriteHeader(uint16_t FormatType, uint16_t NumTracks, uint16_t Division);

  // One track chunk: "MTrk", the payload's length (32 bits), the payload. The
  // payload must be complete, End of Track included.
  void WriteTrack(const TByteArray& TrackData);

  void WriteBE16(uint16_t V);
  void WriteBE32(uint32_t V);
  // Writes Value as a variable-length quantity of 1 to 4 bytes.
  // Throws ERangeError above MAX_VAR_LEN, which four bytes cannot hold.
  void WriteVarLen(uint32_t Value);
  // Writes all bytes of B; an empty B does not call the stream at all.
  void WriteBytes(const TByteArray& B);

 private:
  TStream& FStream;
};

// Encodes Value as a variable-length quantity into out (1 to 4 bytes) and
// returns the count. Throws ERangeError above MAX_VAR_LEN.
std::size_t EncodeVarLen(uint32_t Value, uint8_t out[4]);

// Appends Value to L as a variable-length quantity, byte for byte what
// WriteVarLen writes. Throws ERangeError above MAX_VAR_LEN (L unchanged).
void AppendVarLenBytes(TByteArray& L, uint32_t Value);

// Appends count bytes to L. Throws EIntOverflow, before changing L, when the
// new length would pass 0x7FFFFFFF.
void AppendBytes(TByteArray& L, const uint8_t* B, std::size_t count);
void AppendBytes(TByteArray& L, std::initializer_list<uint8_t> B);

}  // namespace zandrel
