#include "midifile/morse_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileio/text_spool.h"
#include "morse/length_analysis.h"
#include "morse/morse_decoder.h"

namespace zandrel {

namespace {

// Turns note events into tones and the silences between them, in time units:
// microseconds times the division for a division in ticks per quarter note
// (so tempo changes count), ticks for an SMPTE division. Overlapping notes, of
// any channel, make one tone. Listener: Tone(len), Gap(len) between tones,
// Leading(len), Trailing(len).
template <class Listener>
class TToneTracker {
 public:
  TToneTracker(Listener& l, bool smpte) : FL(l), FSmpte(smpte) { SetScale(smpte ? 1 : 500000); }

  void operator()(const TMidiEvent& ev) {
    const uint64_t now = Advance(ev.Tick);
    switch (ev.Kind) {
      case TMidiEvent::TEMPO:
        if (!FSmpte) SetScale(ev.Tempo == 0 ? 1 : ev.Tempo);
        break;
      case TMidiEvent::NOTE_ON: {
        const std::size_t key = (std::size_t{ev.Channel} << 7) | ev.Note;
        if (FSounding == 0) {
          // Nothing sounds: a tone starts, held by this one note (the usual
          // case, kept without the table of notes).
          FSingle = key;
          FSingleMode = true;
          FSounding = 1;
          if (FAnyTone)
            FL.Gap(now - FToneEnd);
          else
            FL.Leading(now);
          FToneStart = now;
          FAnyTone = true;
          break;
        }
        if (FSingleMode) {  // a second note over the first: count them all
          FActive[FSingle] = 1;
          FSingleMode = false;
        }
        uint16_t& n = FActive[key];
        if (n == std::numeric_limits<uint16_t>::max())
          throw ENotMorseError("not Morse: a note switched on 65535 times without a note off");
        if (n++ == 0) ++FSounding;
        break;
      }
      case TMidiEvent::NOTE_OFF: {
        const std::size_t key = (std::size_t{ev.Channel} << 7) | ev.Note;
        if (FSingleMode) {
          if (key != FSingle) break;  // a note off without its note on: nothing sounds
          FSingleMode = false;
          FSounding = 0;
          FL.Tone(now - FToneStart);
          FToneEnd = now;
          break;
        }
        uint16_t& n = FActive[key];
        if (n == 0) break;
        if (--n == 0 && --FSounding == 0) {
          FL.Tone(now - FToneStart);
          FToneEnd = now;
        }
        break;
      }
      case TMidiEvent::OTHER:
        break;
    }
  }

  // A note on and its note off: when nothing else sounds (the usual case), a
  // tone of its own, without the steps of the two events.
  void Pair(const TNotePair& p) {
    if (FSounding != 0 || p.OffTick > FLastTick) [[unlikely]] {
      (*this)(p.On());
      (*this)(p.Off());
      return;
    }
    // The tone ends here: nothing of it (its start, its note) is kept.
    const uint64_t on = FBaseTime + (p.OnTick - FBaseTick) * FScale;
    const uint64_t off = FBaseTime + (p.OffTick - FBaseTick) * FScale;
    if (FAnyTone) [[likely]] {
      if constexpr (requires { FL.GapTone(on, off); }) {
        FL.GapTone(on - FToneEnd, off - on);
      } else {
        FL.Gap(on - FToneEnd);
        FL.Tone(off - on);
      }
    } else {
      FL.Leading(on);
      FL.Tone(off - on);
    }
    FAnyTone = true;
    FToneEnd = off;
    FTick = p.OffTick;
    FTime = off;
  }

  // The end of the file's time: a tone still sounding ends there.
  void Finish(uint64_t endTick) {
    const uint64_t end = Advance(std::max(endTick, FTick));
    if (FSounding > 0) {
      FL.Tone(end - FToneStart);
      FToneEnd = end;
    }
    if (FAnyTone) FL.Trailing(end - FToneEnd);
  }

  bool AnyTone() const { return FAnyTone; }

 private:
  // A new tempo from the current tick on. The time stays below 2^64 while the
  // tick stays at or below FLastTick, worked out here once per tempo rather
  // than checked with a division at every event.
  void SetScale(uint64_t scale) {
    FBaseTime = FTime;
    FBaseTick = FTick;
    FScale = scale;
    FLastTick = FBaseTick + (std::numeric_limits<uint64_t>::max() - FBaseTime) / scale;
    if (FLastTick < FBaseTick) FLastTick = std::numeric_limits<uint64_t>::max();
  }

  uint64_t Advance(uint64_t tick) {
    // Merged events never go back in time.
    if (tick > FLastTick) throw ESmfError("the MIDI file lasts too long to be read");
    FTick = tick;
    FTime = FBaseTime + (tick - FBaseTick) * FScale;
    return FTime;
  }

  Listener& FL;
  uint64_t FScale = 1;  // time units per tick
  uint64_t FBaseTick = 0, FBaseTime = 0, FLastTick = 0;
  const bool FSmpte;
  uint64_t FTick = 0, FTime = 0;
  std::array<uint16_t, 16 * 128> FActive{};  // note ons not yet ended, by channel and note
  uint32_t FSounding = 0;                    // notes sounding
  bool FSingleMode = false;                  // exactly one, FSingle, not in FActive
  std::size_t FSingle = 0;
  bool FAnyTone = false;
  uint64_t FToneStart = 0, FToneEnd = 0;
};

// The tracker's lengths go to the decoder; the silence before the first
// note and after the last says nothing about the rhythm.
class TToDecoder {
 public:
  explicit TToDecoder(TMorseDecoder& d) : FD(d) {}
  void Tone(uint64_t len) { FD.ToneUnits(len); }
  void Gap(uint64_t len) { FD.GapUnits(len); }
  void GapTone(uint64_t gap, uint64_t tone) { FD.GapToneUnits(gap, tone); }
  void Leading(uint64_t) {}
  void Trailing(uint64_t) {}

 private:
  TMorseDecoder& FD;
};

void Pass(TSmfReader& reader, TMorseDecoder& decoder) {
  TToDecoder to(decoder);
  TToneTracker<TToDecoder> tracker(to, (reader.Header().Division & 0x8000) != 0);
  reader.ForEach(tracker);
  tracker.Finish(reader.EndTick());
}

}  // namespace

void DecodeMorseMidi(TMidiBytes& bytes, bool extended,
                     const std::function<void(std::string_view)>& out) {
  TSmfReader reader(bytes);
  // The text of the first pass is held until the whole file is known to be
  // Morse (and its text that of the first thresholds); a second pass writes
  // at once.
  TTextSpool spool;
  bool again = false;
  const TSignText::TSink sink = [&](std::string_view piece) {
    if (again)
      out(piece);
    else
      spool.Put(piece);
  };
  TMorseDecoder::TOptions options;
  options.extended = extended;
  options.whole = true;
  TMorseDecoder decoder(options, &sink);
  Pass(reader, decoder);
  if (decoder.Finish()) {  // throws for a file that is not Morse
    spool.SendTo(out);
    return;
  }
  spool.Clear();
  again = true;
  Pass(reader, decoder);
  decoder.Finish();
}

}  // namespace zandrel
