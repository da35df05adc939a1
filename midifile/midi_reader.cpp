/*
 * Turns the bytes of a MIDI file into note and tempo events in time order. The reader's
 * constructor checks the header, locates the track chunks and gives each its own cursor; no track
 * data is decoded until events are asked for. The cursors share one byte source but hold separate
 * buffers and positions, so their refills can interleave. Merging keeps one pending event per
 * track and releases the earliest. Format errors surface as ESmfError, failed file reads as its
 * base EZandrelError.
 */
#include "midifile/midi_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#ifdef _WIN32
// Plain fseek takes a long, which is 32 bits on Windows, so large files need the 64-bit call.
#define ZANDREL_FSEEK _fseeki64
#else
#include <sys/stat.h>
#define ZANDREL_FSEEK fseeko
#endif

namespace zandrel {

namespace {

// Gives v in decimal digits, so 255 becomes "255". The buffer holds the 20 digits of the largest
// 64-bit value and the terminator.
std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
  return buf;
}

uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads exactly n bytes at offset, or says that the file ends there.
void ReadExactly(TMidiBytes& bytes, uint64_t offset, uint8_t* buf, std::size_t n,
                 const char* what) {
  if (bytes.ReadAt(offset, buf, n) != n)
    throw ESmfError("not a complete Standard MIDI File: the file ends inside " + std::string(what) +
                    " at byte offset " + Hex(offset));
}

}  // namespace

std::size_t TMemoryMidiBytes::ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) {
  // Must come first: past the end, FSize - offset below would wrap to a huge count.
  if (offset >= FSize) return 0;
  const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, FSize - offset));
  std::memcpy(buf, FData + offset, k);
  return k;
}

TFileMidiBytes::TFileMidiBytes(const std::string& utf8Path) : FName("'" + utf8Path + "'") {
#ifdef _WIN32
  // The narrow fopen on Windows would read the name in the active code page, so the UTF-8 goes
  // through a wide path.
  std::wstring wide(
      std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())).wstring());
  FFile = _wfopen(wide.c_str(), L"rb");
#else
  FFile = std::fopen(utf8Path.c_str(), "rb");
#endif
  if (FFile == nullptr) throw EZandrelError("cannot open " + FName + ": " + std::strerror(errno));
#ifndef _WIN32
  // Opening a directory for reading can succeed on POSIX systems, so the open stream itself is
  // tested.
  struct stat st {};
  if (fstat(fileno(FFile), &st) != 0 || !S_ISREG(st.st_mode)) {
    // A constructor that throws gets no destructor call, so the stream is closed by hand here and
    // below.
    std::fclose(FFile);
    throw EZandrelError("cannot read " + FName + ": not a regular file");
  }
#endif
  // The size is the position at the end. FPos keeps its "unknown" value, so the first ReadAt
  // seeks.
  if (ZANDREL_FSEEK(FFile, 0, SEEK_END) != 0) {
    std::fclose(FFile);
    throw EZandrelError("cannot read " + FName + ": " + std::strerror(errno));
  }
#ifdef _WIN32
  FSize = static_cast<uint64_t>(_ftelli64(FFile));
#else
  FSize = static_cast<uint64_t>(ftello(FFile));
#endif
}

TFileMidiBytes::TFileMidiBytes(std::FILE* file, std::string name)
    : FFile(file), FName(std::move(name)) {
  ZANDREL_FSEEK(FFile, 0, SEEK_END);
#ifdef _WIN32
  FSize = static_cast<uint64_t>(_ftelli64(FFile));
#else
  FSize = static_cast<uint64_t>(ftello(FFile));
#endif
}

TFileMidiBytes::~TFileMidiBytes() {
  if (FFile != nullptr) std::fclose(FFile);
}

std::size_t TFileMidiBytes::ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) {
  if (offset >= FSize) return 0;
  // Consecutive reads skip the seek; it is needed when another cursor has moved the stream.
  if (FPos != offset) {
    if (ZANDREL_FSEEK(FFile, static_cast<long long>(offset), SEEK_SET) != 0)
      throw EZandrelError("cannot read " + FName + ": " + std::strerror(errno));
  }
  const std::size_t got = std::fread(buf, 1, n, FFile);
  // A short count without the error flag is the end of the file and is returned as it is.
  if (got < n && std::ferror(FFile))
    throw EZandrelError("cannot read " + FName + ": " + std::strerror(errno));
  FPos = offset + got;
  return got;
}

bool TTrackCursor::NextChecked(TMidiEvent& ev) {
  if (FDone) return false;
  for (;;) {
    // The delta counts even when the event is skipped: a text event at delta 10, then a note at
    // delta 5, puts the note at tick 15.
    FTick += VarLen();
    uint8_t status = Byte();
    if (status < 0x80) {
      // Running status: the byte is the first data byte of a channel message
      // with the status before it.
      if (FRunning == 0) Fail("a data byte with no status byte to run on");
      // Gives the data byte back so that Data reads it as the note. After 90 3C 40, the bytes 05
      // 3C 00 mean delta 5, status 90, velocity 0: a note off.
      --FAt;
      status = FRunning;
    } else if (status < 0xF0) {
      FRunning = status;
    }
    const uint8_t kind = status & 0xF0;
    if (kind == 0x90 || kind == 0x80) {
      ev.Tick = FTick;
      ev.Channel = status & 0x0F;
      ev.Note = Data();
      ev.Velocity = Data();
      ev.Kind = (kind == 0x90 && ev.Velocity != 0) ? TMidiEvent::NOTE_ON : TMidiEvent::NOTE_OFF;
      return true;
    }
    if (status < 0xF0) {
      Data();
      // Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel
      // messages two.
      if (kind != 0xC0 && kind != 0xD0) Data();
      continue;
    }
    // Meta and system-exclusive events end any running status.
    FRunning = 0;
    if (status == 0xFF) {
      const uint8_t type = Data();
      const uint32_t len = VarLen();
      if (type == 0x2F) {
        // FTick already includes this event's delta, so Tick() now gives the track's end time.
        Skip(len);
        FDone = true;
        return false;
      }
      if (type == 0x51) {
        if (len != 3) Fail("a tempo event that is not 3 bytes long");
        // Separate statements fix the order of the reads, which operands of a single | would not.
        // 07 A1 20 gives 500000.
        uint32_t tempo = uint32_t{Byte()} << 16;
        tempo |= uint32_t{Byte()} << 8;
        tempo |= Byte();
        // The channel, note and velocity keep whatever ev held before.
        ev.Tick = FTick;
        ev.Kind = TMidiEvent::TEMPO;
        ev.Tempo = tempo;
        return true;
      }
      Skip(len);
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      Skip(VarLen());
      continue;
    }
    Fail("a system message (status F1 to FE) that a file cannot hold");
  }
}

// Leaves the cursor where it is; ForPairs advances by Length. The result points into FShapes and
// holds until another pattern takes that slot. FShapes must be allocated first.
const TTrackCursor::TPairShape* TTrackCursor::ReadPairShape(const uint8_t* p, uint8_t running) {
  uint32_t onDelta = p[0];
  std::size_t n = 1;
  if (onDelta & 0x80) {
    if (p[1] & 0x80) return nullptr;
    // Two bytes give 14 bits: 81 48 is 1 * 128 + 72 = 200. Longer deltas are left to Next.
    onDelta = ((onDelta & 0x7F) << 7) | p[1];
    n = 2;
  }
  uint8_t on = p[n];
  if (on & 0x80)
    ++n;
  else
    on = running;
  if ((on & 0xF0) != 0x90) return nullptr;
  const uint8_t note = p[n], velocity = p[n + 1];
  // Velocity 0 would be a note off, and a byte with bit 7 set is no data byte; both go back to
  // Next.
  if (((note | velocity) & 0x80) || velocity == 0) return nullptr;
  n += 2;
  uint32_t offDelta = p[n++];
  if (offDelta & 0x80) {
    if (p[n] & 0x80) return nullptr;
    offDelta = ((offDelta & 0x7F) << 7) | p[n++];
  }
  // With no status byte the second event runs on the note on's status, so velocity 0 alone can
  // make it a note off. Otherwise 93 must be answered by 83.
  uint8_t off = p[n];
  if (off & 0x80)
    ++n;
  else
    off = on;
  const uint8_t offNote = p[n], offVelocity = p[n + 1];
  if (((offNote | offVelocity) & 0x80) || offNote != note) return nullptr;
  // 8n of the same channel, or 9n with velocity 0.
  if (off == on ? offVelocity != 0 : off != (on & 0xEF)) return nullptr;
  n += 2;

  // Pairs take 6 to 10 bytes. For the 7-byte pair 00 90 3C 40 60 3C 00 the last three mask bytes
  // stay 0, so whatever follows the pair does not affect the match.
  uint8_t bytes[10] = {}, mask[10] = {};
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = p[i];
    mask[i] = 0xFF;
  }
  TPairShape shape;
  std::memcpy(&shape.A, bytes, 8);
  std::memcpy(&shape.MaskA, mask, 8);
  std::memcpy(&shape.B, bytes + 8, 2);
  std::memcpy(&shape.MaskB, mask + 8, 2);
  // The same bytes read differently under another running status, so it is part of the match.
  shape.RunningBefore = running;
  shape.RunningAfter = off;
  shape.Length = static_cast<uint8_t>(n);
  shape.OnDelta = static_cast<uint16_t>(onDelta);
  shape.OffDelta = static_cast<uint16_t>(offDelta);
  shape.Channel = on & 0x0F;
  shape.Note = note;
  shape.Velocity = velocity;
  shape.OffVelocity = offVelocity;
  TPairShape& slot = FShapes[ShapeSlot(shape.A)];
  slot = shape;
  return &slot;
}

void TTrackCursor::Refill() {
  // FEnd bounds each refill, so the buffer holds no byte of the next chunk and the fast paths need
  // only check FLen.
  if (FPos >= FEnd)
    Fail(FAt == 0 && FLen == 0 && FPos == FStart ? "an empty track chunk"
                                                 : "the track chunk ends inside an event or "
                                                   "before its End of Track");
  if (FBuf.size() != FBufSize) FBuf.resize(FBufSize);
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(FBufSize, FEnd - FPos));
  const std::size_t got = FBytes.ReadAt(FPos, FBuf.data(), want);
  // The chunk was checked against Size() beforehand, so a short read means the source delivered
  // less than it announced.
  if (got != want) Fail("the file ends inside a track chunk");
  FPos += got;
  FAt = 0;
  FLen = got;
}

void TTrackCursor::Fail(const char* what) const {
  throw ESmfError("not a valid Standard MIDI File: track " + std::to_string(FIndex + 1) +
                  " at byte offset " + Hex(Offset()) + ": " + what);
}

TSmfReader::TSmfReader(TMidiBytes& bytes) : FBytes(bytes) {
  uint8_t head[14];
  if (bytes.Size() < 14 || bytes.ReadAt(0, head, 14) != 14 || std::memcmp(head, "MThd", 4) != 0)
    throw ESmfError("not a Standard MIDI File (it does not begin with an MThd header chunk)");
  const uint32_t headLen = BE32(head + 4);
  if (headLen < 6) throw ESmfError("not a valid Standard MIDI File: a header shorter than 6 bytes");
  FHeader.Format = static_cast<uint16_t>((head[8] << 8) | head[9]);
  FHeader.Tracks = static_cast<uint16_t>((head[10] << 8) | head[11]);
  FHeader.Division = static_cast<uint16_t>((head[12] << 8) | head[13]);
  if (FHeader.Format > 1)
    throw ESmfError("MIDI file format " + std::to_string(FHeader.Format) +
                    " is not read here (only formats 0 and 1)");
  if (FHeader.Tracks == 0) throw ESmfError("the MIDI file has no tracks");
  if (FHeader.Format == 0 && FHeader.Tracks != 1)
    throw ESmfError("not a valid Standard MIDI File: format 0 with " +
                    std::to_string(FHeader.Tracks) + " tracks");
  // With bit 15 set the low byte holds the ticks per frame: E728 gives 40, while E700 is refused.
  if ((FHeader.Division & 0x8000) == 0 ? FHeader.Division == 0 : (FHeader.Division & 0xFF) == 0)
    throw ESmfError("not a valid Standard MIDI File: a division of 0 ticks");

  // The chunks: every length checked against the file before it is used.
  const uint64_t size = bytes.Size();
  // A header longer than 6 bytes is accepted and its extra bytes are skipped. The sum is 64-bit
  // because headLen can reach FFFFFFFF.
  uint64_t at = 8 + uint64_t{headLen};
  if (at > size) throw ESmfError("not a valid Standard MIDI File: the header runs past the end");
  while (FChunkStart.size() < FHeader.Tracks) {
    if (at == size)
      throw ESmfError("not a complete Standard MIDI File: the header announces " +
                      std::to_string(FHeader.Tracks) + " tracks, the file holds " +
                      std::to_string(FChunkStart.size()));
    uint8_t chunk[8];
    ReadExactly(bytes, at, chunk, 8, "a chunk header");
    const uint64_t len = BE32(chunk + 4);
    // ReadExactly has just read 8 bytes at this offset, so the subtraction cannot wrap.
    if (len > size - at - 8)
      throw ESmfError("not a complete Standard MIDI File: the chunk at byte offset " + Hex(at) +
                      " is " + Hex(len) + " bytes long, past the end of the file");
    // Chunks of other types are stepped over and do not count towards the announced tracks.
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      FChunkStart.push_back(at + 8);
      FChunkEnd.push_back(at + 8 + len);
    }
    at += 8 + len;
  }
  // Flat memory whatever the count of tracks: the buffers share about 8 MiB.
  const std::size_t n = FChunkStart.size();
  // One track gets the 256 KiB ceiling, 64 tracks get 128 KiB each. n is at least 1 because a
  // header with 0 tracks was refused.
  const std::size_t buf = std::clamp<std::size_t>((std::size_t{8} << 20) / n, 256, 256 * 1024);
  // The + 1 keeps the buffer size above 0 for an empty chunk. Cursors refer to bytes, which must
  // outlive the reader.
  for (std::size_t i = 0; i < n; ++i)
    FCursors.push_back(std::make_unique<TTrackCursor>(
        bytes, FChunkStart[i], FChunkEnd[i], static_cast<int>(i),
        static_cast<std::size_t>(std::min<uint64_t>(buf, FChunkEnd[i] - FChunkStart[i] + 1))));
  FHasEvent.assign(n, false);
  FPeek.resize(n);
}

TSmfReader::~TSmfReader() = default;

void TSmfReader::Rewind() {
  for (auto& c : FCursors) c->Rewind();
  // Without this, events peeked before the rewind would come out again.
  FHasEvent.assign(FCursors.size(), false);
  FEndTick = 0;
}

bool TSmfReader::Next(TMidiEvent& ev) {
  // Each track keeps its next event; the earliest goes out (a linear search:
  // Morse files have a track or two).
  std::size_t best = FCursors.size();
  for (std::size_t i = 0; i < FCursors.size(); ++i) {
    if (!FHasEvent[i]) {
      TTrackCursor& c = *FCursors[i];
      if (c.Done()) continue;
      if (!c.Next(FPeek[i])) {
        // Tracks end at different ticks; the latest one counts.
        FEndTick = std::max(FEndTick, c.Tick());
        continue;
      }
      FHasEvent[i] = true;
    }
    // The strict comparison lets the earlier track win a tie: with 480, 240 and 240 pending, the
    // second track goes out.
    if (best == FCursors.size() || FPeek[i].Tick < FPeek[best].Tick) best = i;
  }
  if (best == FCursors.size()) return false;
  ev = FPeek[best];
  // Only this track reads on in the next call; the others keep their pending events.
  FHasEvent[best] = false;
  return true;
}

}  // namespace zandrel
