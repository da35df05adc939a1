#include "midifile/morse_track.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "midifile/dot_ticks.h"
#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/gap_lengths.h"
#include "morse/morse_map.h"
#include "morse/text_walk.h"
#include "morse/uncoded.h"

namespace zandrel {

TTickLengths ComputeTickLengths(int32_t WPM, int32_t PPQ, int32_t BPM) {
  const double dotMs = DotMilliseconds(WPM);
  const int32_t ppqBpm = CheckedMul(
      PPQ, BPM, "ticks per quarter note times beats per minute is too large (over 2147483647)");
  const double ticksPerMs = static_cast<double>(ppqBpm) / 60000.0;
  const int64_t r = RoundProduct64(dotMs, ticksPerMs);
  TTickLengths t;
  // dotMs is at most 1200 and ticksPerMs at most (2^31 - 1) / 60000, so the dot
  // stays below 42949673 ticks and seven of them fit 32 bits.
  t.dotTicks = r < 1 ? 1 : static_cast<int32_t>(r);
  t.dashTicks = 3 * t.dotTicks;
  t.intraTicks = t.dotTicks;
  t.interCharTicks = 3 * t.dotTicks;
  t.interWordTicks = 7 * t.dotTicks;
  return t;
}

TTickLengths ComputeTickLengths(const TMidiFileParams& Params) {
  TTickLengths t = ComputeTickLengths(Params.Sound.WPM, Params.PPQ, Params.BPM);
  if (!HasFarnsworth(Params.Sound)) return t;
  // PPQ × BPM fits 32 bits here (ComputeTickLengths checked it).
  const double ticksPerSecond = static_cast<double>(Params.PPQ * Params.BPM) / 60.0;
  const TGapLengths gaps = RoundGaps(Params.Sound, t.dotTicks, ticksPerSecond);
  t.interCharTicks = gaps.InterChar;
  t.interWordTicks = gaps.InterWord;
  return t;
}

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
// gathered in a small staging buffer and handed to the sink a few KiB at a time;
// a tone (the delta of its note on, the note on, the tone's length, the note
// off) is one precomputed string of bytes after its delta.
template <class Sink>
class TTrackEmitter {
 public:
  TTrackEmitter(Sink& sink, const TTickLengths& t, const TMorseSound& p)
      : FSink(sink),
        FTicks(t),
        FSilence(SilenceTable(t.dotTicks, {t.interCharTicks, t.interWordTicks})) {
    const uint8_t n = p.MidiChannel & 0x0F;
    const uint8_t noteOn[3] = {static_cast<uint8_t>(0x90 | n), p.NoteNumber, p.Velocity};
    const uint8_t noteOff[3] = {static_cast<uint8_t>(0x80 | n), p.NoteNumber, 0x00};
    FDotLen = MakeTone(FDotTone, noteOn, noteOff, t.dotTicks);
    FDashLen = MakeTone(FDashTone, noteOn, noteOff, t.dashTicks);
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

  void AddProgram(uint8_t channel, int32_t programChange) {
    if (programChange < 0) return;
    const uint8_t ev[3] = {0x00, static_cast<uint8_t>(0xC0 | (channel & 0x0F)),
                           static_cast<uint8_t>(programChange & 0x7F)};
    Put(ev, sizeof ev);
  }

  // The note on carries the silence collected so far; the note off the tone.
  void Tone(int32_t units) {
    if (FUsed > STAGE_SIZE) Flush();
    EmitDelta(FPendingDelta);
    FPendingDelta = 0;
    // A fixed-size copy (the tone arrays are that long and the staging buffer
    // has the slack) compiles to a few moves; only the tone's own bytes are kept.
    if (units == DOT_UNITS) {
      std::memcpy(FStage.data() + FUsed, FDotTone.data(), TONE_SIZE);
      FUsed += FDotLen;
    } else {
      std::memcpy(FStage.data() + FUsed, FDashTone.data(), TONE_SIZE);
      FUsed += FDashLen;
    }
  }

  // A whole character: the bytes its Tone and Silence calls would write, from
  // a table of every code's notes filled on first use, then the character gap
  // (one symbol gap plus the rest, three dots) pending.
  void Character(std::string_view code) {
    uint32_t key = 1;  // the symbols as bits (dash 1) under a leading 1
    for (const char sym : code) key = (key << 1) | (sym == '.' ? 0u : 1u);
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
    if (FUsed > STAGE_SIZE) Flush();
    EmitDelta(FPendingDelta);
    std::memcpy(FStage.data() + FUsed, c.bytes.data(), CHAR_SIZE);
    FUsed += c.len;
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
    EmitDelta(FPendingDelta);
    FPendingDelta = 0;
    uint8_t head[6] = {META, type};
    const std::size_t n = 2 + EncodeVarLen(static_cast<uint32_t>(bytes.size()), head + 2);
    Put(head, n);
    // In pieces, each far smaller than the staging buffer.
    for (std::size_t at = 0; at < bytes.size(); at += 256)
      Put(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
          std::min<std::size_t>(256, bytes.size() - at));
  }

  // End of Track carries the silence after the last tone; everything staged
  // reaches the sink.
  void EndOfTrack() {
    EmitDelta(FPendingDelta);
    const uint8_t ev[3] = {META, 0x2F, 0x00};
    Put(ev, sizeof ev);
    Flush();
  }

 private:
  // Room for the largest tone: note on, a four-byte length, note off.
  static constexpr std::size_t TONE_SIZE = 16;
  static constexpr std::size_t STAGE_SIZE = 8192;
  // The longest code has six symbols: six tones and five symbol gaps of at most
  // four bytes each fit in 80 bytes.
  static constexpr std::size_t MAX_CODE = 6;
  static constexpr std::size_t CHAR_SIZE = 96;
  struct TCharBytes {
    std::size_t len = 0;  // 0: not made yet
    std::array<uint8_t, CHAR_SIZE> bytes{};
  };

  // The notes of one code after the delta of its first note on.
  void MakeCharacter(TCharBytes& c, std::string_view code) const {
    uint8_t gap[4];
    const std::size_t gapLen = EncodeVarLen(static_cast<uint32_t>(FTicks.intraTicks), gap);
    std::size_t n = 0;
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
    c.len = n;
  }

  static std::size_t MakeTone(std::array<uint8_t, TONE_SIZE>& tone, const uint8_t (&noteOn)[3],
                              const uint8_t (&noteOff)[3], int32_t ticks) {
    std::size_t n = 0;
    std::memcpy(tone.data(), noteOn, 3);
    n += 3;
    n += EncodeVarLen(static_cast<uint32_t>(ticks), tone.data() + n);
    std::memcpy(tone.data() + n, noteOff, 3);
    return n + 3;
  }

  void Put(const uint8_t* p, std::size_t n) {
    if (FUsed + n > FStage.size()) Flush();
    std::memcpy(FStage.data() + FUsed, p, n);
    FUsed += n;
  }

  void Flush() {
    if (FUsed > 0) FSink.Put(FStage.data(), FUsed);
    FUsed = 0;
  }

  // Room for a delta is always left: Tone flushes past STAGE_SIZE, Put checks.
  void EmitDelta(int32_t dt) {
    if (FUsed + 4 > FStage.size()) Flush();
    uint8_t* out = FStage.data() + FUsed;
    // Deltas below 128 ticks take one byte and below 16384 two; longer ones go
    // through the encoder, which refuses what four bytes cannot hold.
    const uint32_t v = dt < 0 ? 0u : static_cast<uint32_t>(dt);
    if (v < 0x80) {
      out[0] = static_cast<uint8_t>(v);
      FUsed += 1;
    } else if (v < 0x4000) {
      out[0] = static_cast<uint8_t>(0x80 | (v >> 7));
      out[1] = static_cast<uint8_t>(v & 0x7F);
      FUsed += 2;
    } else {
      FUsed += EncodeVarLen(v, out);
    }
  }

  Sink& FSink;
  TTickLengths FTicks;
  std::array<int32_t, 8> FSilence;  // by the units of the walk's Silence
  std::array<uint8_t, TONE_SIZE> FDotTone{};
  std::array<uint8_t, TONE_SIZE> FDashTone{};
  std::size_t FDotLen = 0;
  std::size_t FDashLen = 0;
  int32_t FPendingDelta = 0;
  std::array<TCharBytes, 1 << (MAX_CODE + 1)> FChars{};  // by the key of Character
  // STAGE_SIZE plus slack for one delta and one fixed-size character copy.
  std::array<uint8_t, STAGE_SIZE + 4 + CHAR_SIZE> FStage{};
  std::size_t FUsed = 0;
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

// Appends to a byte array held whole in memory (checked at 0x7FFFFFFF bytes).
struct TByteArraySink {
  TByteArray& track;
  void Put(const uint8_t* p, std::size_t n) { AppendBytes(track, p, n); }
};

// Counts the bytes of a payload without keeping them.
struct TCountingSink {
  uint64_t count = 0;
  void Put(const uint8_t*, std::size_t n) { count += n; }
};

// Writes through a reused buffer to a stream.
class TBufferedSink {
 public:
  explicit TBufferedSink(TStream& out) : FOut(out), FBuf(kSize) {}
  void Put(const uint8_t* p, std::size_t n) {
    if (FUsed + n > kSize) Flush();
    std::memcpy(FBuf.data() + FUsed, p, n);
    FUsed += n;
    FTotal += n;
  }
  void Flush() {
    if (FUsed > 0) FOut.WriteBuffer(FBuf.data(), FUsed);
    FUsed = 0;
  }
  uint64_t Total() const { return FTotal; }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  TStream& FOut;
  std::vector<uint8_t> FBuf;
  std::size_t FUsed = 0;
  uint64_t FTotal = 0;
};

// Walks the whole text of a source into an emitter, in chunks.
template <class Emitter, class Sink>
void EmitTrackWith(Sink& sink, TTextSource& text, const TMidiFileParams& p) {
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(p.Sound);
  const TTickLengths ticks = ComputeTickLengths(p);
  Emitter emitter(sink, ticks, p.Sound);
  emitter.AddTempo(ComputeTempoMicro(p.BPM));
  emitter.AddProgram(p.Sound.MidiChannel, p.Sound.ProgramChange);
  TTextWalk walk(*morse, p.Sound.Extended);
  std::vector<char16_t> chunk(1 << 16);
  text.Rewind();
  for (;;) {
    const std::size_t n = text.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    walk.Walk(std::u16string_view(chunk.data(), n), emitter);
  }
  walk.Finish(emitter);
  emitter.EndOfTrack();
}

template <class Sink>
void EmitTrack(Sink& sink, TTextSource& text, const TMidiFileParams& p) {
  // The emitter is chosen once: without lyrics the walk has no Begin hook to call.
  if (p.Lyrics)
    EmitTrackWith<TLyricTrackEmitter<Sink>>(sink, text, p);
  else
    EmitTrackWith<TTrackEmitter<Sink>>(sink, text, p);
}

TMidiFileParams ToFileParams(const TMorseTrackParams& p) {
  TMidiFileParams f;
  f.Sound.WPM = p.WPM;
  f.Sound.MidiChannel = p.MidiChannel;
  f.Sound.NoteNumber = p.NoteNumber;
  f.Sound.Velocity = p.Velocity;
  f.Sound.ProgramChange = p.ProgramChange;
  f.PPQ = p.PPQ;
  f.BPM = p.BPM;
  return f;
}

constexpr uint64_t kMaxChunk = std::numeric_limits<uint32_t>::max();

void CheckPPQ(int32_t PPQ) {
  if (PPQ < 0 || PPQ > 65535)
    throw ERangeError("ticks per quarter note " + std::to_string(PPQ) +
                      " is out of range (0 to 65535)");
}

}  // namespace

TByteArray BuildMorseTrackData(std::u16string_view Text, int32_t WPM, int32_t PPQ, int32_t BPM,
                               uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                               int32_t ProgramChange) {
  TByteArray track;
  const std::unique_ptr<TMorseMap> morse = BuildMorseMap();
  const TTickLengths ticks = ComputeTickLengths(WPM, PPQ, BPM);
  const TMidiFileParams p =
      ToFileParams({WPM, PPQ, BPM, MidiChannel, NoteNumber, Velocity, ProgramChange});
  TByteArraySink sink{track};
  TTrackEmitter<TByteArraySink> emitter(sink, ticks, p.Sound);
  emitter.AddTempo(ComputeTempoMicro(BPM));
  emitter.AddProgram(MidiChannel, ProgramChange);
  TTextWalk walk(*morse);
  walk.Walk(Text, emitter);
  emitter.EndOfTrack();
  return track;
}

void SaveMorseMidi(const std::filesystem::path& FileName, std::u16string_view Text, int32_t WPM,
                   int32_t BPM, int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber,
                   uint8_t Velocity, int32_t ProgramChange) {
  TAtomicFileStream file(FileName);
  TMidiWriter writer(file);
  CheckPPQ(PPQ);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(PPQ));
  const TByteArray track =
      BuildMorseTrackData(Text, WPM, PPQ, BPM, MidiChannel, NoteNumber, Velocity, ProgramChange);
  writer.WriteTrack(track);
  file.Commit();
}

void StreamMorseMidi(TStream& out, TTextSource& text, const TMorseTrackParams& params) {
  StreamMorseMidi(out, text, ToFileParams(params));
}

void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& text,
                         const TMorseTrackParams& params) {
  ExportMorseMidiFile(FileName, text, ToFileParams(params));
}

void StreamMorseMidi(TStream& out, TTextSource& text, const TMidiFileParams& params) {
  CheckPPQ(params.PPQ);
  // The chunk's length comes before the payload: count it first. The counting
  // pass also raises every error of the text before a byte is written.
  TCountingSink counter;
  EmitTrack(counter, text, params);
  if (counter.count > kMaxChunk) throw EIntOverflow("MIDI track too long (over 4294967295 bytes)");

  TMidiWriter writer(out);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(params.PPQ));
  writer.WriteBytes({'M', 'T', 'r', 'k'});
  writer.WriteBE32(static_cast<uint32_t>(counter.count));
  TBufferedSink sink(out);
  EmitTrack(sink, text, params);
  sink.Flush();
}

void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& text,
                         const TMidiFileParams& params) {
  TAtomicFileStream file(FileName);
  CheckPPQ(params.PPQ);
  TMidiWriter writer(file);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(params.PPQ));
  writer.WriteBytes({'M', 'T', 'r', 'k'});
  writer.WriteBE32(0);  // patched below, once the payload's length is known
  TBufferedSink sink(file);
  EmitTrack(sink, text, params);
  sink.Flush();
  if (sink.Total() > kMaxChunk) throw EIntOverflow("MIDI track too long (over 4294967295 bytes)");
  const auto len = static_cast<uint32_t>(sink.Total());
  const uint8_t be[4] = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>((len >> 16) & 0xFF),
                         static_cast<uint8_t>((len >> 8) & 0xFF), static_cast<uint8_t>(len & 0xFF)};
  file.WriteAt(18, be, sizeof be);
  file.Commit();
}

}  // namespace zandrel
