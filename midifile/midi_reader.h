// A small, strict, bounds-checked reader of Standard MIDI Files: format 0 or 1,
// any division, running status, meta and system-exclusive events; the events
// of all tracks merged in time order. It reads through small buffers, so a
// file of any size is read in flat memory, and it never reads past a chunk's
// end or trusts a length it has not checked against the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morse/errors.h"

namespace zandrel {

// A file that is not a Standard MIDI File this reader takes; the message says
// where (the byte offset) and what is wrong.
class ESmfError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// Where the reader's bytes come from: random access by offset.
class TMidiBytes {
 public:
  virtual ~TMidiBytes() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to n bytes from offset on into buf; returns how many (fewer only
  // at the end). Throws EZandrelError when reading fails.
  virtual std::size_t ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) = 0;
};

// Bytes held in memory (the caller keeps them alive).
class TMemoryMidiBytes final : public TMidiBytes {
 public:
  TMemoryMidiBytes(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  uint64_t Size() const override { return FSize; }
  std::size_t ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) override;

 private:
  const uint8_t* FData;
  std::size_t FSize;
};

// A file on disk, read where it is asked (closed when released).
class TFileMidiBytes final : public TMidiBytes {
 public:
  // Throws EZandrelError naming the file and the system's reason when it
  // cannot be opened or is not a regular file.
  explicit TFileMidiBytes(const std::string& utf8Path);
  // Takes over an open stream (standard input spooled to a temporary file).
  TFileMidiBytes(std::FILE* file, std::string name);
  ~TFileMidiBytes() override;
  TFileMidiBytes(const TFileMidiBytes&) = delete;
  TFileMidiBytes& operator=(const TFileMidiBytes&) = delete;
  uint64_t Size() const override { return FSize; }
  std::size_t ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) override;

 private:
  std::FILE* FFile = nullptr;
  std::string FName;
  uint64_t FSize = 0;
  uint64_t FPos = UINT64_MAX;  // where the stream stands; UINT64_MAX: unknown
};

struct TSmfHeader {
  uint16_t Format = 0;
  uint16_t Tracks = 0;
  uint16_t Division = 0;  // bit 15 clear: ticks per quarter note; set: SMPTE
};

// One event as the Morse decoder needs it.
struct TMidiEvent {
  enum TKind : uint8_t { NOTE_ON, NOTE_OFF, TEMPO, OTHER };
  uint64_t Tick = 0;  // from the start of its track
  TKind Kind = OTHER;
  uint8_t Channel = 0;
  uint8_t Note = 0;
  uint8_t Velocity = 0;  // a note on with velocity 0 is reported as NOTE_OFF
  uint32_t Tempo = 0;    // microseconds per quarter note, for TEMPO
};

// A note on and the note off of the same note right after it: how Morse files
// hold each tone.
struct TNotePair {
  uint64_t OnTick = 0, OffTick = 0;
  uint8_t Channel = 0;
  uint8_t Note = 0;
  uint8_t Velocity = 0;     // of the note on, never 0
  uint8_t OffVelocity = 0;  // of the note off (0 for a note on with velocity 0)

  TMidiEvent On() const {
    TMidiEvent ev;
    ev.Tick = OnTick;
    ev.Kind = TMidiEvent::NOTE_ON;
    ev.Channel = Channel;
    ev.Note = Note;
    ev.Velocity = Velocity;
    return ev;
  }
  TMidiEvent Off() const {
    TMidiEvent ev;
    ev.Tick = OffTick;
    ev.Kind = TMidiEvent::NOTE_OFF;
    ev.Channel = Channel;
    ev.Note = Note;
    ev.Velocity = OffVelocity;
    return ev;
  }
};

// Reads the events of one track chunk through its own buffer, checking every
// byte against the chunk's end.
class TTrackCursor {
 public:
  TTrackCursor(TMidiBytes& bytes, uint64_t start, uint64_t end, int index, std::size_t bufSize)
      : FBytes(bytes), FStart(start), FEnd(end), FIndex(index), FBufSize(bufSize) {
    Rewind();
  }

  void Rewind() {
    FPos = FStart;
    FAt = FLen = 0;
    FRunning = 0;
    FTick = 0;
    FDone = false;
  }

  bool Done() const { return FDone; }
  uint64_t Tick() const { return FTick; }

  // The next event of the track; false at its End of Track.
  bool Next(TMidiEvent& ev) {
    // The common event, a note on or off with a delta of one or two bytes,
    // straight from the buffer when it holds the whole event; anything else,
    // or too few bytes left, takes the checked way byte by byte.
    if (FLen - FAt >= 5 && !FDone) [[likely]] {
      const uint8_t* p = FBuf.data() + FAt;
      uint32_t delta = p[0];
      std::size_t n = 1;
      if (delta & 0x80) {
        if (p[1] & 0x80) return NextChecked(ev);
        delta = ((delta & 0x7F) << 7) | p[1];
        n = 2;
      }
      uint8_t status = p[n];
      if (status & 0x80) {
        if ((status & 0xE0) != 0x80) return NextChecked(ev);  // not 8n or 9n
        ++n;
      } else {
        status = FRunning;
        if ((status & 0xE0) != 0x80) return NextChecked(ev);
      }
      const uint8_t note = p[n], velocity = p[n + 1];
      if ((note | velocity) & 0x80) return NextChecked(ev);
      FRunning = status;
      FAt += n + 2;
      FTick += delta;
      ev.Tick = FTick;
      ev.Channel = status & 0x0F;
      ev.Note = note;
      ev.Velocity = velocity;
      ev.Kind =
          ((status & 0xF0) == 0x90 && velocity != 0) ? TMidiEvent::NOTE_ON : TMidiEvent::NOTE_OFF;
      return true;
    }
    return NextChecked(ev);
  }

  // Reads note pairs, a note on and the note off of the same note right after
  // it (deltas of one or two bytes, status bytes or running status), straight
  // from the buffer while it holds them whole, and calls f(const TNotePair&)
  // for each; stops before anything else (nothing of it read). The same events
  // as Next would give. The state lives in locals meanwhile (and is stored
  // before each call of f, which may throw).
  // A Morse file repeats a few such byte patterns (a gap and a dot, a gap and
  // a dash) millions of times: each pattern read is remembered with what it
  // says, and the next bytes are compared with the one remembered for their
  // first six bytes before they are read one by one.
  template <class F>
  void ForPairs(F&& f) {
    if (FDone || FLen - FAt < 10) return;  // 10: the longest such pair
    if (!FShapes) FShapes = std::make_unique<TPairShape[]>(std::size_t{1} << SHAPE_BITS);
    TPairShape* const shapes = FShapes.get();
    const uint8_t* const base = FBuf.data();
    const std::size_t last = FLen - 10;      // a pair starting here or before is in the buffer
    const std::size_t lastWide = FLen - 16;  // (wraps when FLen < 16: then not used)
    const bool wide = FLen >= 16;
    std::size_t at = FAt;
    uint64_t tick = FTick;
    uint8_t running = FRunning;
    TNotePair pair;
    while (at <= last) {
      const uint8_t* p = base + at;
      const TPairShape* s = nullptr;
      if (wide && at <= lastWide) [[likely]] {
        uint64_t a;
        uint16_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 2);
        const TPairShape& known = shapes[ShapeSlot(a)];
        if ((a & known.MaskA) == known.A && (b & known.MaskB) == known.B &&
            known.RunningBefore == running) [[likely]]
          s = &known;
      }
      if (s == nullptr) {
        s = ReadPairShape(p, running);
        if (s == nullptr) break;
      }
      running = s->RunningAfter;
      at += s->Length;
      pair.OnTick = tick + s->OnDelta;
      tick = pair.OnTick + s->OffDelta;
      pair.OffTick = tick;
      pair.Channel = s->Channel;
      pair.Note = s->Note;
      pair.Velocity = s->Velocity;
      pair.OffVelocity = s->OffVelocity;
      FAt = at;
      FTick = tick;
      FRunning = running;
      f(pair);
    }
  }

  // Next, every byte checked against the buffer and the chunk.
  bool NextChecked(TMidiEvent& ev);

  // The offset of the next byte in the file.
  uint64_t Offset() const { return FPos - FLen + FAt; }

 private:
  uint8_t Byte() {
    if (FAt == FLen) Refill();
    return FBuf[FAt++];
  }
  uint8_t Data() {
    const uint8_t b = Byte();
    if (b >= 0x80) {
      --FAt;
      Fail("a status byte where a data byte belongs");
    }
    return b;
  }
  // A variable-length quantity: at most four bytes.
  uint32_t VarLen() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = Byte();
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    Fail("a variable-length quantity longer than four bytes");
  }
  void Skip(uint64_t n) {
    const std::size_t inBuf = FLen - FAt;
    if (n <= inBuf) {
      FAt += static_cast<std::size_t>(n);
      return;
    }
    n -= inBuf;
    if (n > FEnd - FPos) {
      FAt = FLen;
      FPos = FEnd;
      Fail("an event longer than the rest of its track chunk");
    }
    FPos += n;
    FAt = FLen = 0;
  }
  // A note pair's bytes (up to 10: A the first eight, B the next two, each
  // under its mask) and what they say.
  struct TPairShape {
    uint64_t A = 1, MaskA = 0;  // matches nothing until set
    uint16_t B = 0, MaskB = 0;
    uint8_t RunningBefore = 0, RunningAfter = 0;
    uint8_t Length = 0;
    uint16_t OnDelta = 0, OffDelta = 0;
    uint8_t Channel = 0, Note = 0, Velocity = 0, OffVelocity = 0;
  };
  static constexpr int SHAPE_BITS = 8;
  // The slot of a pattern, from its first six bytes (every pair has six).
  static std::size_t ShapeSlot(uint64_t a) {
    return static_cast<std::size_t>(((a & 0xFFFFFFFFFFFFull) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - SHAPE_BITS));
  }
  // Reads the note pair at p (10 bytes there to read), byte by byte, with the
  // running status before it; remembers it and returns it, or nullptr when the
  // bytes are not a note pair.
  const TPairShape* ReadPairShape(const uint8_t* p, uint8_t running);
  void Refill();
  [[noreturn]] void Fail(const char* what) const;

  TMidiBytes& FBytes;
  const uint64_t FStart, FEnd;
  const int FIndex;
  const std::size_t FBufSize;
  std::vector<uint8_t> FBuf;
  std::unique_ptr<TPairShape[]> FShapes;  // by ShapeSlot, once ForPairs runs
  uint64_t FPos = 0;                      // the file offset after the buffered bytes
  std::size_t FAt = 0, FLen = 0;
  uint8_t FRunning = 0;
  uint64_t FTick = 0;
  bool FDone = false;
};

// Reads the header and finds every track chunk; then gives the events of all
// tracks merged in time order (at the same tick, the earlier track first).
class TSmfReader {
 public:
  // Throws ESmfError: no MThd, a header shorter than 6 bytes, format 2 or
  // above, format 0 with other than one track, no tracks, a division of 0, a
  // chunk whose length runs past the end of the file, fewer MTrk chunks than
  // the header announces.
  explicit TSmfReader(TMidiBytes& bytes);
  ~TSmfReader();
  TSmfReader(const TSmfReader&) = delete;
  TSmfReader& operator=(const TSmfReader&) = delete;

  const TSmfHeader& Header() const { return FHeader; }

  // Calls f(const TMidiEvent&) for every event in time order, then returns.
  // A note on followed by its note off goes to f.Pair(const TNotePair&) when
  // f has one (else to f twice). Throws what Next throws.
  template <class F>
  void ForEach(F&& f) {
    Rewind();
    TMidiEvent ev;
    if (FCursors.size() == 1) {
      TTrackCursor& c = *FCursors[0];
      for (;;) {
        c.ForPairs([&f](const TNotePair& pair) {
          if constexpr (requires { f.Pair(pair); }) {
            f.Pair(pair);
          } else {
            f(pair.On());
            f(pair.Off());
          }
        });
        if (!c.Next(ev)) break;
        f(ev);
      }
      FEndTick = c.Tick();
      return;
    }
    while (Next(ev)) f(ev);
  }

  // The next event in time order; false after the last End of Track. Throws
  // ESmfError for an event that breaks the format (a data byte with no status
  // to run on, a variable-length quantity over four bytes, a meta event or an
  // event running past its chunk, a tempo event not 3 bytes long, a track
  // without End of Track, a system message that files cannot hold).
  bool Next(TMidiEvent& ev);

  // The tick of the last End of Track read so far (the end of the file's time).
  uint64_t EndTick() const { return FEndTick; }

  // Starts again from the first event.
  void Rewind();

 private:
  TMidiBytes& FBytes;
  TSmfHeader FHeader;
  std::vector<uint64_t> FChunkStart, FChunkEnd;
  std::vector<std::unique_ptr<TTrackCursor>> FCursors;
  std::vector<bool> FHasEvent;
  std::vector<TMidiEvent> FPeek;
  uint64_t FEndTick = 0;
};

}  // namespace zandrel
