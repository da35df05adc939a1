/*
 * Writes header and track chunks to a stream and encodes the delta times inside them. A track's
 * length precedes its data, so the payload is built in memory with the Append functions and then
 * handed over whole to WriteTrack. Both the stream and the array paths encode through
 * EncodeVarLen, which keeps their bytes identical.
 */
#include "midifile/midi_writer.h"

#include <cstring>
#include <limits>
#include <string>

#include "morse/errors.h"

namespace zandrel {

std::size_t EncodeVarLen(uint32_t Value, uint8_t out[4]) {
  // A larger value would need a fifth group and overrun both four-byte arrays.
  if (Value > MAX_VAR_LEN)
    throw ERangeError("delta time " + std::to_string(Value) +
                      " is too long for a MIDI file (at most 268435455 ticks)");
  // Gather the 7-bit groups least significant first, then emit them reversed
  // with bit 7 set on all but the last.
  uint8_t groups[4];
  std::size_t n = 0;
  // The test comes last so that 0 still yields one byte. 200 gathers 48 then 01, and goes out as
  // 81 48.
  do {
    groups[n++] = static_cast<uint8_t>(Value & 0x7F);
    Value >>= 7;
  } while (Value != 0);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t g = groups[n - 1 - i];
    out[i] = (i + 1 < n) ? static_cast<uint8_t>(g | 0x80) : g;
  }
  return n;
}

void TMidiWriter::WriteBE16(uint16_t V) {
  const uint8_t b[2] = {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V & 0xFF)};
  FStream.WriteBuffer(b, sizeof b);
}

void TMidiWriter::WriteBE32(uint32_t V) {
  const uint8_t b[4] = {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>((V >> 16) & 0xFF),
                        static_cast<uint8_t>((V >> 8) & 0xFF), static_cast<uint8_t>(V & 0xFF)};
  FStream.WriteBuffer(b, sizeof b);
}

void TMidiWriter::WriteVarLen(uint32_t Value) {
  uint8_t b[4];
  const std::size_t n = EncodeVarLen(Value, b);
  FStream.WriteBuffer(b, n);
}

void TMidiWriter::WriteBytes(const TByteArray& B) {
  if (B.empty()) return;
  FStream.WriteBuffer(B.data(), B.size());
}

void TMidiWriter::WriteHeader(uint16_t FormatType, uint16_t NumTracks, uint16_t Division) {
  WriteBytes({'M', 'T', 'h', 'd'});
  WriteBE32(6);
  WriteBE16(FormatType);
  WriteBE16(NumTracks);
  WriteBE16(Division);
}

void TMidiWriter::WriteTrack(const TByteArray& TrackData) {
  // Checked before the first write, so a refused track leaves nothing in the stream.
  if (TrackData.size() > std::numeric_limits<uint32_t>::max())
    throw ERangeError("track too long for a MIDI file");
  WriteBytes({'M', 'T', 'r', 'k'});
  WriteBE32(static_cast<uint32_t>(TrackData.size()));
  WriteBytes(TrackData);
}

void AppendVarLenBytes(TByteArray& L, uint32_t Value) {
  uint8_t b[4];
  const std::size_t n = EncodeVarLen(Value, b);
  AppendBytes(L, b, n);
}

void AppendBytes(TByteArray& L, const uint8_t* B, std::size_t count) {
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
  const std::size_t old = L.size();
  // Comparing with the room left avoids a sum that could wrap; it relies on L being within the
  // limit already.
  if (count > kMax - old) throw EIntOverflow("MIDI track too long (over 2147483647 bytes)");
  // B must not point into L, since insert may move the storage it reads from.
  L.insert(L.end(), B, B + count);
}

void AppendBytes(TByteArray& L, std::initializer_list<uint8_t> B) {
  AppendBytes(L, B.begin(), B.size());
}

}  // namespace zandrel
