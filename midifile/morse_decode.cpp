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

#include "fileio/spill_file.h"
#include "morse/length_analysis.h"
#include "morse/sign_text.h"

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

// The second pass: the whole file's thresholds sort every length.
class TSecondPass {
 public:
  TSecondPass(const TThresholds& t, const std::unordered_map<std::string, std::string>& table,
              const TSignText::TSink& out)
      : FDecoder(t, table, out) {}

  void Tone(uint64_t len) { FDecoder.Tone(len); }
  void Gap(uint64_t len) { FDecoder.Gap(len); }
  void Leading(uint64_t) {}
  void Trailing(uint64_t) { FDecoder.Finish(); }

 private:
  TFixedDecoder FDecoder;
};

template <class Listener>
void Pass(TSmfReader& reader, Listener& l) {
  TToneTracker<Listener> tracker(l, (reader.Header().Division & 0x8000) != 0);
  reader.ForEach(tracker);
  tracker.Finish(reader.EndTick());
}

// Decoded text held back until the file is known to be Morse: in memory up
// to 1 MiB, then in a temporary file, so memory stays flat.
class TTextSpool {
 public:
  void Put(std::string_view piece) {
    if (piece.empty()) return;
    FBuf += piece;
    if (FBuf.size() < (1 << 20)) return;
    if (!FFile) FFile.emplace();
    FFile->WriteBuffer(FBuf.data(), FBuf.size());
    FBuf.clear();
  }
  void Clear() {
    FBuf.clear();
    FFile.reset();
  }
  void SendTo(const std::function<void(std::string_view)>& out) {
    if (FFile) {
      TOut stream(out);
      FFile->CopyTo(stream);
    }
    if (!FBuf.empty()) out(FBuf);
    Clear();
  }

 private:
  // The text read back from the file goes out as it comes.
  class TOut final : public TStream {
   public:
    explicit TOut(const std::function<void(std::string_view)>& out) : FOut(out) {}
    void WriteBuffer(const void* data, std::size_t count) override {
      FOut(std::string_view(static_cast<const char*>(data), count));
    }

   private:
    const std::function<void(std::string_view)>& FOut;
  };

  std::string FBuf;
  std::optional<TSpillFile> FFile;
};

// One pass that counts the lengths and decodes at once: the thresholds come
// from the first PREFIX tones and gaps (held until then), and the text goes to
// a spool. At the end the thresholds of the whole file are worked out; when
// they sort every length the file holds as the first ones did, the text is
// what a second pass would give and the second pass is saved.
class TOnePass {
 public:
  explicit TOnePass(const std::unordered_map<std::string, std::string>& table) : FTable(table) {}

  void Tone(uint64_t len) {
    Stats.Tone(len);
    if (FDecoder)
      FDecoder->Tone(len);
    else
      Hold(false, len);
  }
  void Gap(uint64_t len) {
    Stats.Gap(len);
    if (FDecoder)
      FDecoder->Gap(len);
    else
      Hold(true, len);
  }
  // A gap and the tone after it.
  void GapTone(uint64_t gap, uint64_t tone) {
    Stats.Gap(gap);
    if (FDecoder) [[likely]] {
      FDecoder->Gap(gap);
      Stats.Tone(tone);
      FDecoder->Tone(tone);
      return;
    }
    Hold(true, gap);
    Tone(tone);  // the decoder may be there now: the gap completed the prefix
  }
  void Leading(uint64_t) {}
  void Trailing(uint64_t) {
    if (!FDecoder && !FGaveUp) Start();
    if (FDecoder) FDecoder->Finish();
  }

  // Whether the text spooled is the text of the whole file's thresholds t.
  bool Holds(const TThresholds& t) const {
    if (!FDecoder) return false;
    for (const auto& [len, count] : Stats.Tones) {
      const double l = static_cast<double>(len);
      if ((l >= FFirst.DashFrom) != (l >= t.DashFrom)) return false;
    }
    for (const auto& [len, count] : Stats.Gaps) {
      const double g = static_cast<double>(len);
      const int a = g < FFirst.CharFrom ? 0 : (g < FFirst.WordFrom ? 1 : 2);
      const int b = g < t.CharFrom ? 0 : (g < t.WordFrom ? 1 : 2);
      if (a != b) return false;
    }
    return true;
  }

  TLengthStats Stats;
  TTextSpool Spool;

 private:
  static constexpr std::size_t PREFIX = 4096;

  void Hold(bool gap, uint64_t len) {
    if (FGaveUp) return;
    FHeld.push_back({gap, len});
    if (FHeld.size() >= PREFIX) Start();
  }

  void Start() {
    TLengthStats sofar;
    for (const auto& [gap, len] : FHeld) (gap ? sofar.GapLengths : sofar.ToneLengths).Add(len);
    sofar.Done();
    try {
      FFirst = Analyse(sofar);
    } catch (const ENotMorseError&) {
      FGaveUp = true;  // the whole file decides; a second pass decodes
      FHeld.clear();
      return;
    }
    FDecoder.emplace(FFirst, FTable, FSink);
    for (const auto& [gap, len] : FHeld) gap ? FDecoder->Gap(len) : FDecoder->Tone(len);
    FHeld.clear();
    FHeld.shrink_to_fit();
  }

  const std::unordered_map<std::string, std::string>& FTable;
  const TSignText::TSink FSink = [this](std::string_view p) { Spool.Put(p); };
  std::vector<std::pair<bool, uint64_t>> FHeld;
  TThresholds FFirst;
  std::optional<TFixedDecoder> FDecoder;
  bool FGaveUp = false;
};

}  // namespace

void DecodeMorseMidi(TMidiBytes& bytes, bool extended,
                     const std::function<void(std::string_view)>& out) {
  TSmfReader reader(bytes);
  const auto table = ReverseTable(extended);
  TOnePass first(table);
  Pass(reader, first);
  first.Stats.Done();
  const TThresholds t = Analyse(first.Stats);  // throws for a file that is not Morse
  if (first.Holds(t)) {
    first.Spool.SendTo(out);
    return;
  }
  first.Spool.Clear();
  TSecondPass second(t, table, out);
  Pass(reader, second);
}

}  // namespace zandrel
