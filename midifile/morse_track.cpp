#include "midifile/morse_track.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/spill_file.h"
#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/morse_map.h"
#include "morse/midi_message.h"
#include "morse/text_walk.h"
#include "morse/uncoded.h"
#include "text/utf.h"

namespace zandrel {

uint32_t ComputeTempoMicro(int32_t BPM) {
  if (BPM == 0) throw EDivByZero("tempo of 0 beats per minute: division by zero");
  const int32_t micro = 60000000 / BPM;
  if (micro < 0)
    throw ERangeError("tempo of " + std::to_string(BPM) +
                      " beats per minute is out of range (a tempo cannot be negative)");
  // Three bytes hold the microseconds per quarter note: BPM 1 to 3 would need
  // more, and a BPM beyond 60000000 gives 0, which players cannot use.
  if (micro == 0 || micro > 0xFFFFFF)
    throw ERangeError("tempo of " + std::to_string(BPM) +
                      " beats per minute cannot be stored in a MIDI file (4 to 60000000)");
  return static_cast<uint32_t>(micro);
}

namespace {

// The events of the track, written to a sink by one listener of the text walk.
// Sink: Put(const uint8_t*, size_t).
//
// A long text makes millions of events of a few bytes each, so the events are
// gathered in a staging buffer and handed to the sink stageSize bytes at a time;
// a tone (the delta of its note on, the note on, the tone's length, the note
// off) is one precomputed string of bytes after its delta, and so is a whole
// character, kept under the map's slot once made.
template <class Sink>
class TTrackEmitter {
 public:
  TTrackEmitter(Sink& sink, const TTickLengths& t, const TMorseSound& sound, std::size_t stageSize)
      : FSink(sink),
        FTicks(t),
        FSilence(SilenceTable(t.dotTicks, {t.interCharTicks, t.interWordTicks})),
        FStageBytes(new uint8_t[stageSize + STAGE_SLACK]),
        FOut(FStageBytes.get()),
        FFlushAt(FStageBytes.get() + stageSize),
        FEnd(FStageBytes.get() + stageSize + STAGE_SLACK) {
    const TShortMessage noteOn = NoteOnMessage(sound.MidiChannel, sound.NoteNumber, sound.Velocity);
    const TShortMessage noteOff = NoteOffMessage(sound.MidiChannel, sound.NoteNumber);
    FDotLen = MakeTone(FDotTone, noteOn, noteOff, t.dotTicks);
    FDashLen = MakeTone(FDashTone, noteOn, noteOff, t.dashTicks);
    // A character gap too long for a delta is refused where it is written, as
    // any delta is; it is then never copied.
    if (static_cast<uint32_t>(t.interCharTicks) <= MAX_DELTA) {
      FCharGapLen = EncodeVarLen(static_cast<uint32_t>(t.interCharTicks), FCharGap);
      FCopiedGap = t.interCharTicks;
    }
  }

  // Delta 0, set tempo, then the three bytes of the tempo, most significant first.
  void AddTempo(uint32_t tempoMicro) {
    const uint8_t ev[7] = {0x00,
                           META,
                           0x51,
                           0x03,
                           static_cast<uint8_t>((tempoMicro >> 16) & 0xFF),
                           static_cast<uint8_t>((tempoMicro >> 8) & 0xFF),
                           static_cast<uint8_t>(tempoMicro & 0xFF)};
    Put(ev, sizeof ev);
  }

  // Delta 0 and the program change, when the sound has one.
  void AddProgram(uint8_t channel, int32_t programChange) {
    if (programChange < 0) return;
    const TShortMessage msg = ProgramChangeMessage(channel, programChange);
    const uint8_t delta = 0x00;
    Put(&delta, 1);
    Put(msg.Bytes.data(), msg.Size);
  }

  // The note on carries the silence collected so far; the note off the tone.
  void Tone(int32_t units) {
    if (FOut > FFlushAt) Flush();
    uint8_t* out = EmitDelta(FOut, FPendingDelta);
    FPendingDelta = 0;
    // A fixed-size copy (the tone arrays are that long and the staging buffer
    // has the slack) compiles to a few moves; only the tone's own bytes are kept.
    if (units == DOT_UNITS) {
      std::memcpy(out, FDotTone.data(), TONE_SIZE);
      FOut = out + FDotLen;
    } else {
      std::memcpy(out, FDashTone.data(), TONE_SIZE);
      FOut = out + FDashLen;
    }
  }

  // A character of the map: as Character(code), with its bytes kept under the
  // map's slot once made, so that each code is read once and not once per
  // character. A prosign (slot 0) goes by its code.
  void Character(const std::string& code, uint8_t slot) {
    const TCharBytes& c = FBySlot[slot];
    if (c.len == 0) [[unlikely]] {
      if (slot == 0 || code.empty() || code.size() > MAX_CODE) {
        Character(std::string_view(code));
        return;
      }
      MakeCharacter(FBySlot[slot], code);
    }
    // Locals, so the byte stores below cannot make the compiler read them again.
    uint8_t* out = FOut;
    if (out > FFlushAt) [[unlikely]] {
      Flush();
      out = FOut;
    }
    const uint8_t* from;
    std::size_t len;
    if (FPendingDelta == FCopiedGap) {
      // After a character (the usual case): the delta is part of the copy.
      from = c.bytes.data() + GAP_ROOM - FCharGapLen;
      len = FCharGapLen + c.len;
    } else {
      out = EmitDelta(out, FPendingDelta);
      from = c.bytes.data() + GAP_ROOM;
      len = c.len;
    }
    // Fixed-size copies compile to a few moves; at the usual speeds nearly
    // every character fits the shorter one.
    if (len <= MEDIUM_CHAR_SIZE)
      std::memcpy(out, from, MEDIUM_CHAR_SIZE);
    else
      std::memcpy(out, from, CHAR_SIZE);
    FOut = out + len;
    FPendingDelta = FTicks.interCharTicks;
  }

  // A whole character: the bytes its Tone and Silence calls would write, from
  // a table of every code's notes filled on first use, then the character gap
  // (one symbol gap plus the rest, three dots) pending.
  void Character(std::string_view code) {
    // The symbols as bits under a leading 1: "-" (2D) has its low bit set,
    // "." (2E) has not.
    uint32_t key = 1;
    for (const char sym : code) key = (key << 1) | (static_cast<uint32_t>(sym) & 1u);
    if (code.empty() || code.size() > MAX_CODE) {
      for (const char sym : code) {
        Tone(sym == '.' ? DOT_UNITS : DASH_UNITS);
        Silence(INTRA_UNITS);
      }
      Silence(INTER_CHAR_UNITS - INTRA_UNITS);
      return;
    }
    TCharBytes& c = FChars[key];
    if (c.len == 0) MakeCharacter(c, code);
    if (FOut > FFlushAt) Flush();
    uint8_t* out = EmitDelta(FOut, FPendingDelta);
    std::memcpy(out, c.bytes.data() + GAP_ROOM, CHAR_SIZE);
    FOut = out + c.len;
    FPendingDelta = FTicks.interCharTicks;
  }

  void Silence(int32_t units) {
    // 1, 2, 4 or 7 units: whole multiples of the rounded dot, or with Farnsworth
    // the rest of a gap rounded once from its exact length.
    FPendingDelta = CheckedAdd(FPendingDelta, FSilence[static_cast<std::size_t>(units)],
                               "silence too long for a MIDI track (over 2147483647 ticks)");
  }

  // A meta event at the time of the next tone: it carries the silence pending,
  // and the note on after it follows with delta 0.
  void Meta(uint8_t type, std::string_view bytes) {
    if (FOut > FFlushAt) Flush();
    FOut = EmitDelta(FOut, FPendingDelta);
    FPendingDelta = 0;
    uint8_t head[6] = {META, type};
    const std::size_t n = 2 + EncodeVarLen(static_cast<uint32_t>(bytes.size()), head + 2);
    Put(head, n);
    // In pieces, each far smaller than the staging buffer's slack.
    for (std::size_t at = 0; at < bytes.size(); at += 64)
      Put(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
          std::min<std::size_t>(64, bytes.size() - at));
  }

  // End of Track carries the silence after the last tone; everything staged
  // reaches the sink.
  void EndOfTrack() {
    if (FOut > FFlushAt) Flush();
    FOut = EmitDelta(FOut, FPendingDelta);
    const uint8_t ev[3] = {META, 0x2F, 0x00};
    Put(ev, sizeof ev);
    Flush();
  }

 private:
  // Room for the largest tone: note on, a four-byte length, note off.
  static constexpr std::size_t TONE_SIZE = 16;
  // The longest code has six symbols: six tones and five symbol gaps of at most
  // four bytes each fit in 80 bytes; with the delta before it, 84.
  static constexpr std::size_t MAX_CODE = 6;
  static constexpr std::size_t CHAR_SIZE = 96;
  static constexpr std::size_t MEDIUM_CHAR_SIZE = 48;
  // A character's notes start this far into its bytes, after room for the
  // character gap's delta.
  static constexpr std::size_t GAP_ROOM = 4;
  struct TCharBytes {
    std::size_t len = 0;  // of the notes; 0: not made yet
    std::array<uint8_t, GAP_ROOM + CHAR_SIZE> bytes{};
  };
  // Past the point where the stage is handed on, room for a delta and one
  // fixed-size character copy, or for one Put.
  static constexpr std::size_t STAGE_SLACK = 4 + CHAR_SIZE + 64;
  // The largest value of a four-byte variable-length quantity.
  static constexpr uint32_t MAX_DELTA = 0x0FFFFFFF;

  // The notes of one code after the delta of its first note on, with the
  // character gap's delta just before them.
  void MakeCharacter(TCharBytes& c, std::string_view code) const {
    uint8_t gap[4];
    const std::size_t gapLen = EncodeVarLen(static_cast<uint32_t>(FTicks.intraTicks), gap);
    std::size_t n = GAP_ROOM;
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (i > 0) {
        std::memcpy(c.bytes.data() + n, gap, gapLen);
        n += gapLen;
      }
      const bool dot = code[i] == '.';
      std::memcpy(c.bytes.data() + n, dot ? FDotTone.data() : FDashTone.data(),
                  dot ? FDotLen : FDashLen);
      n += dot ? FDotLen : FDashLen;
    }
    std::memcpy(c.bytes.data() + GAP_ROOM - FCharGapLen, FCharGap, FCharGapLen);
    c.len = n - GAP_ROOM;
  }

  static std::size_t MakeTone(std::array<uint8_t, TONE_SIZE>& tone, const TShortMessage& noteOn,
                              const TShortMessage& noteOff, int32_t ticks) {
    std::size_t n = 0;
    std::memcpy(tone.data(), noteOn.Bytes.data(), noteOn.Size);
    n += noteOn.Size;
    n += EncodeVarLen(static_cast<uint32_t>(ticks), tone.data() + n);
    std::memcpy(tone.data() + n, noteOff.Bytes.data(), noteOff.Size);
    return n + noteOff.Size;
  }

  // At most 64 bytes (the slack past FFlushAt takes them).
  void Put(const uint8_t* p, std::size_t n) {
    if (FOut + n > FEnd) Flush();
    std::memcpy(FOut, p, n);
    FOut += n;
  }

  void Flush() {
    uint8_t* const begin = FStageBytes.get();
    if (FOut > begin) FSink.Put(begin, static_cast<std::size_t>(FOut - begin));
    FOut = begin;
  }

  // Writes a delta at out (room for four bytes is always left past FFlushAt);
  // returns the end of it.
  static uint8_t* EmitDelta(uint8_t* out, int32_t dt) {
    // Deltas below 128 ticks take one byte and below 16384 two; longer ones go
    // through the encoder, which refuses what four bytes cannot hold.
    const uint32_t v = dt < 0 ? 0u : static_cast<uint32_t>(dt);
    if (v < 0x80) {
      out[0] = static_cast<uint8_t>(v);
      return out + 1;
    }
    if (v < 0x4000) {
      out[0] = static_cast<uint8_t>(0x80 | (v >> 7));
      out[1] = static_cast<uint8_t>(v & 0x7F);
      return out + 2;
    }
    return out + EncodeVarLen(v, out);
  }

  Sink& FSink;
  TTickLengths FTicks;
  std::array<int32_t, 8> FSilence;  // by the units of the walk's Silence
  std::array<uint8_t, TONE_SIZE> FDotTone{};
  std::array<uint8_t, TONE_SIZE> FDashTone{};
  std::size_t FDotLen = 0;
  std::size_t FDashLen = 0;
  uint8_t FCharGap[4] = {};  // the character gap as a delta
  std::size_t FCharGapLen = 0;
  int32_t FCopiedGap = -1;  // the pending delta that FCharGap holds (-1: none)
  int32_t FPendingDelta = 0;
  std::array<TCharBytes, 1 << (MAX_CODE + 1)> FChars{};  // by the key of Character(code)
  std::array<TCharBytes, 256> FBySlot{};                  // by the map's slot
  // The stage (on the heap: too large for the stack, and never read before it
  // is written); FOut is where the next byte goes.
  std::unique_ptr<uint8_t[]> FStageBytes;
  uint8_t* FOut;
  uint8_t* FFlushAt;  // past this the stage is handed on before the next event
  uint8_t* FEnd;      // the end of the slack
};

// The emitter with a Lyric meta event (FF 05) before the first note of every
// sign: the character as UTF-8, a prosign as its bracketed text.
template <class Sink>
class TLyricTrackEmitter : public TTrackEmitter<Sink> {
 public:
  using TTrackEmitter<Sink>::TTrackEmitter;

  void Begin(std::u16string_view text) {
    FText.clear();
    for (const char16_t unit : text) AppendUtf8(FText, unit);
    this->Meta(0x05, FText);
  }

 private:
  std::string FText;
};

// The payload reaches a file or a stream 256 KiB at a time: a system call per
// 64 KiB costs the kernel a quarter more time per byte written. A byte array
// takes 64 KiB at a time (a megabyte made it grow in steps large enough to be
// mapped afresh each time: many times slower).
constexpr std::size_t FILE_STAGE_BYTES = std::size_t{1} << 18;
constexpr std::size_t ARRAY_STAGE_BYTES = std::size_t{1} << 16;

// Hands the payload on to the caller's sink, counting it against the limit.
class TLimitedSink {
 public:
  TLimitedSink(const TPayloadSink& put, uint64_t maxBytes) : FPut(put), FMax(maxBytes) {}
  void Put(const uint8_t* p, std::size_t n) {
    if (n > FMax - FTotal)
      throw EIntOverflow("MIDI track too long (over " + std::to_string(FMax) + " bytes)");
    FTotal += n;
    FPut(p, n);
  }
  uint64_t Total() const { return FTotal; }

 private:
  const TPayloadSink& FPut;
  const uint64_t FMax;
  uint64_t FTotal = 0;
};

// EmitMorseTrack with the stage's size.
uint64_t EmitTrack(TTextSource& Text, const TMidiFileParams& Params, uint64_t MaxBytes,
                   const TPayloadSink& Put, std::size_t stageSize);

void CheckPPQ(int32_t PPQ) {
  if (PPQ < 0 || PPQ > 65535)
    throw ERangeError("ticks per quarter note " + std::to_string(PPQ) +
                      " is out of range (0 to 65535)");
}

// "MTrk" and a 32-bit length, big-endian.
void WriteTrackHeader(TMidiWriter& writer, uint32_t length) {
  writer.WriteBytes({'M', 'T', 'r', 'k'});
  writer.WriteBE32(length);
}

// The whole file into an atomic file stream, the chunk's length patched in at
// the end; MaxBytes is the payload's limit.
void WriteMorseMidiFile(const std::filesystem::path& FileName, TTextSource& Text,
                        const TMidiFileParams& Params, uint64_t MaxBytes) {
  TAtomicFileStream file(FileName);
  CheckPPQ(Params.PPQ);
  TMidiWriter writer(file);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(Params.PPQ));
  WriteTrackHeader(writer, 0);  // the length is known only at the end
  const uint64_t length = EmitTrack(
      Text, Params, MaxBytes, [&file](const uint8_t* p, std::size_t n) { file.WriteBuffer(p, n); },
      FILE_STAGE_BYTES);
  const auto len = static_cast<uint32_t>(length);
  const uint8_t be[4] = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>((len >> 16) & 0xFF),
                         static_cast<uint8_t>((len >> 8) & 0xFF), static_cast<uint8_t>(len & 0xFF)};
  file.WriteAt(18, be, sizeof be);
  file.Commit();
}

// Walks the whole text of a source into an emitter, in chunks.
template <class Emitter, class Sink>
void EmitTrackWith(Sink& sink, TTextSource& text, const TMidiFileParams& p, std::size_t stageSize) {
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(p.Sound);
  const TTickLengths ticks = ComputeTickLengths(p);
  Emitter emitter(sink, ticks, p.Sound, stageSize);
  emitter.AddTempo(ComputeTempoMicro(p.BPM));
  emitter.AddProgram(p.Sound.MidiChannel, p.Sound.ProgramChange);
  TTextWalk walk(*morse, p.Sound.Extended);
  ForEachChunk(
      text, [&](std::u16string_view chunk) { walk.Walk(chunk, emitter); }, 1 << 13);
  walk.Finish(emitter);
  emitter.EndOfTrack();
}

uint64_t EmitTrack(TTextSource& Text, const TMidiFileParams& Params, uint64_t MaxBytes,
                   const TPayloadSink& Put, std::size_t stageSize) {
  TLimitedSink sink(Put, MaxBytes);
  // The emitter is chosen once: without lyrics the walk has no Begin hook to call.
  if (Params.Lyrics)
    EmitTrackWith<TLyricTrackEmitter<TLimitedSink>>(sink, Text, Params, stageSize);
  else
    EmitTrackWith<TTrackEmitter<TLimitedSink>>(sink, Text, Params, stageSize);
  return sink.Total();
}

}  // namespace

uint64_t EmitMorseTrack(TTextSource& Text, const TMidiFileParams& Params, uint64_t MaxBytes,
                        const TPayloadSink& Put) {
  return EmitTrack(Text, Params, MaxBytes, Put, ARRAY_STAGE_BYTES);
}

TByteArray BuildMorseTrackData(TTextSource& Text, const TMidiFileParams& Params) {
  TByteArray track;
  EmitMorseTrack(Text, Params, MAX_TRACK_ARRAY_BYTES,
                 [&track](const uint8_t* p, std::size_t n) { track.insert(track.end(), p, p + n); });
  return track;
}

TByteArray BuildMorseTrackData(std::u16string_view Text, int32_t WPM, int32_t PPQ, int32_t BPM,
                               uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                               int32_t ProgramChange) {
  TStringTextSource source(Text);
  return BuildMorseTrackData(
      source, {{WPM, MidiChannel, NoteNumber, Velocity, ProgramChange}, PPQ, BPM});
}

void SaveMorseMidi(const std::filesystem::path& FileName, TTextSource& Text,
                   const TMidiFileParams& Params) {
  WriteMorseMidiFile(FileName, Text, Params, MAX_TRACK_ARRAY_BYTES);
}

void SaveMorseMidi(const std::filesystem::path& FileName, std::u16string_view Text, int32_t WPM,
                   int32_t BPM, int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber,
                   uint8_t Velocity, int32_t ProgramChange) {
  TStringTextSource source(Text);
  SaveMorseMidi(FileName, source,
                {{WPM, MidiChannel, NoteNumber, Velocity, ProgramChange}, PPQ, BPM});
}

void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& Text,
                         const TMidiFileParams& Params) {
  WriteMorseMidiFile(FileName, Text, Params, MAX_TRACK_CHUNK_BYTES);
}

void StreamMorseMidi(TStream& Out, TTextSource& Text, const TMidiFileParams& Params) {
  CheckPPQ(Params.PPQ);
  TMidiWriter writer(Out);
  if (Text.CanRewind()) {
    // Count first: the counting pass also raises every error of the text
    // before a byte is written.
    const uint64_t length = EmitTrack(Text, Params, MAX_TRACK_CHUNK_BYTES,
                                      [](const uint8_t*, std::size_t) {}, FILE_STAGE_BYTES);
    writer.WriteHeader(0, 1, static_cast<uint16_t>(Params.PPQ));
    WriteTrackHeader(writer, static_cast<uint32_t>(length));
    EmitTrack(
        Text, Params, length,
        [&Out](const uint8_t* p, std::size_t n) { Out.WriteBuffer(p, n); }, FILE_STAGE_BYTES);
    return;
  }
  // A text read once: the payload waits in a temporary file until it is whole.
  TSpillFile spill;
  const uint64_t length = EmitTrack(
      Text, Params, MAX_TRACK_CHUNK_BYTES,
      [&spill](const uint8_t* p, std::size_t n) { spill.WriteBuffer(p, n); }, FILE_STAGE_BYTES);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(Params.PPQ));
  WriteTrackHeader(writer, static_cast<uint32_t>(length));
  spill.CopyTo(Out);
}

}  // namespace zandrel
