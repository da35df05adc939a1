#include "midifile/morse_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morse/extended_map.h"
#include "morse/self_test.h"
#include "morse/uncoded.h"

namespace zandrel {

namespace {

// From a code to its character as UTF-8: of the characters sharing a code the
// lowest code point wins, so a Latin letter stands for the Russian one of the
// same code (and, in the extended table, É for Э).
std::unordered_map<std::string, std::string> ReverseTable(bool extended) {
  std::unordered_map<std::string, char16_t> best;
  auto add = [&best](char16_t ch, std::string_view code) {
    const auto [it, added] = best.try_emplace(std::string(code), ch);
    if (!added && ch < it->second) it->second = ch;
  };
  for (const TMorsePair& p : Ref) add(p.Ch, p.Code);
  if (extended)
    for (const TMorseAlphabet& a : ExtraAlphabets())
      for (const TMorseSign& s : a.Signs) add(s.Key, s.Code);
  std::unordered_map<std::string, std::string> rev;
  for (const auto& [code, ch] : best) AppendUtf8(rev[code], ch);
  return rev;
}

// Turns note events into tones and the silences between them, in time units:
// microseconds times the division for a division in ticks per quarter note
// (so tempo changes count), ticks for an SMPTE division. Overlapping notes, of
// any channel, make one tone. Listener: Tone(len), Gap(len) between tones,
// Leading(len), Trailing(len).
template <class Listener>
class TToneTracker {
 public:
  TToneTracker(Listener& l, bool smpte) : FL(l), FSmpte(smpte) { SetScale(smpte ? 1 : 500000); }

#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void
  operator()(const TMidiEvent& ev) {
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
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void
  Pair(const TNotePair& p) {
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

  bool AnyTone() const {
    return FAnyTone;
  }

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

// The first pass: how long the tones and the gaps are.
// A count of each length. A Morse file has two tone lengths and three or four
// gap lengths, so the first few distinct lengths are counted in a small array
// (one compare each) and only the rest in a map.
class THistogram {
 public:
  explicit THistogram(const char* what) : FWhat(what) {}

  void Add(uint64_t len) {
    if (FFew[0].first == len) [[likely]] {
      ++FFew[0].second;
      return;
    }
    for (std::size_t i = 1; i < FUsed; ++i)
      if (FFew[i].first == len) {
        // The commoner lengths move to the front, to be found sooner.
        if (++FFew[i].second > FFew[i - 1].second) std::swap(FFew[i], FFew[i - 1]);
        return;
      }
    AddNew(len);
  }

  // Every length with its count, shortest first.
  std::map<uint64_t, uint64_t> All() const {
    std::map<uint64_t, uint64_t> all = FMore;
    for (std::size_t i = 0; i < FUsed; ++i)
      if (FFew[i].second != 0) all[FFew[i].first] += FFew[i].second;
    return all;
  }

 private:
  // A length not among the few: kept out of line, so that Add stays small.
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  AddNew(uint64_t len) {
    if (FFew[0].second == 0) {  // the first length
      FFew[0] = {len, 1};
      return;
    }
    if (FUsed < FFew.size()) {
      FFew[FUsed++] = {len, 1};
      return;
    }
    ++FMore[len];
    if (FMore.size() > MAX_LENGTHS)
      throw ENotMorseError(std::string("not Morse: more than 65536 different ") + FWhat +
                           " lengths");
  }

  static constexpr std::size_t MAX_LENGTHS = 1 << 16;
  const char* FWhat;
  // The first slot starts as the length 0 counted no times, so that Add need
  // not ask whether a slot is used: the first length counts there (0) or
  // takes it over (any other).
  std::array<std::pair<uint64_t, uint64_t>, 8> FFew{};
  std::size_t FUsed = 1;
  std::map<uint64_t, uint64_t> FMore;
};

struct TLengthStats {
  THistogram ToneLengths{"note"}, GapLengths{"silence"};
  std::map<uint64_t, uint64_t> Tones, Gaps;  // length -> count, once the pass is done
  uint64_t TrailingLen = 0;

  void Tone(uint64_t len) { ToneLengths.Add(len); }
  void Gap(uint64_t len) { GapLengths.Add(len); }
  void Leading(uint64_t) {}
  void Trailing(uint64_t len) { TrailingLen = len; }
  void Done() {
    Tones = ToneLengths.All();
    Gaps = GapLengths.All();
  }
};

// The lengths that part dots from dashes, symbol gaps from character gaps and
// those from word gaps, in time units.
struct TThresholds {
  double Dot = 0;       // the dot's length
  double DashFrom = 0;  // a tone this long or longer is a dash (2 dots)
  double CharFrom = 0;  // a gap this long or longer ends a sign (2 dots)
  double WordFrom = 0;  // a gap this long or longer is a word gap
};

std::string Dots(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

TThresholds Analyse(const TLengthStats& s) {
  if (s.Tones.empty()) throw ENotMorseError("no notes in the MIDI file: nothing to decode");
  const double tmin = static_cast<double>(s.Tones.begin()->first);
  const double tmax = static_cast<double>(s.Tones.rbegin()->first);
  if (tmin <= 0) throw ENotMorseError("not Morse: a note of no length");
  double sum = 0, n = 0;
  for (const auto& [len, count] : s.Tones) {
    const double l = static_cast<double>(len);
    sum += (l < 2 * tmin ? l : l / 3) * static_cast<double>(count);
    n += static_cast<double>(count);
  }
  TThresholds t;
  t.Dot = sum / n;
  if (tmax < 2 * tmin) {
    // Tones of one length: dots, unless the gaps say dashes. A dash's symbol
    // gap is a third of it, and a sign ends with at least three dots of
    // silence, never less than two of the tone's length.
    const double tone = t.Dot;
    const bool shortGap =
        !s.Gaps.empty() && static_cast<double>(s.Gaps.begin()->first) < 0.6 * tone;
    const bool shortEnd = s.TrailingLen > 0 && static_cast<double>(s.TrailingLen) < 2 * tone;
    if (shortGap || shortEnd) t.Dot = tone / 3;
  }
  const double d = t.Dot;
  t.DashFrom = t.CharFrom = 2 * d;
  for (const auto& [len, count] : s.Tones) {
    const double r = static_cast<double>(len) / d;
    if (!((r >= 0.5 && r <= 1.6) || (r >= 2.2 && r <= 4.2)))
      throw ENotMorseError("not Morse: a note lasts " + Dots(r) +
                           " dots, neither a dot (1) nor a dash (3)");
  }
  // The long gaps: the character gap (c), the word gap (7/3 c), and runs of
  // word gaps. The silence after the last tone is one of them too.
  std::vector<double> longs;
  bool anyMid = false;  // a gap of 2.2 to 5 dots: a standard character gap
  for (const auto& [len, count] : s.Gaps) {
    const double r = static_cast<double>(len) / d;
    if (r >= 2.2) {
      longs.push_back(static_cast<double>(len));
      if (r < 5) anyMid = true;
    } else if (!(r >= 0.5 && r <= 1.6)) {
      throw ENotMorseError("not Morse: a silence of " + Dots(r) +
                           " dots, neither the gap inside a sign (1) nor one between signs "
                           "(3 or more)");
    }
  }
  const double trailing = static_cast<double>(s.TrailingLen);
  if (trailing >= 2.2 * d) longs.push_back(trailing);
  // The character gap is the shortest long gap, unless that is seven dots and
  // nothing says otherwise: then it is the word gap of standard Morse (a text
  // of one-letter words), whose character gap is three dots. What says
  // otherwise: a gap 7/3 as long (its word gap; runs of word gaps are whole
  // multiples of it), a standard character gap, or the end of the text.
  double g = 3 * d;
  if (!longs.empty()) {
    g = *std::min_element(longs.begin(), longs.end());
    bool wordOfIt = false;
    for (const double l : longs)
      if (l / g >= 2.2 && l / g <= 2.5) wordOfIt = true;
    // The silence after a text that ends in a sign is one character gap; but
    // a standard word gap is exactly seven dots (a stretched gap seldom is).
    const bool endsWithIt = trailing >= 2.2 * d && trailing < g * 1.1;
    const bool exactlySeven = std::fabs(g / d - 7) < 0.01;
    // Runs of standard word gaps are whole multiples of the word gap.
    bool multiples = true;
    for (const double l : longs)
      if (std::fabs(l / g - std::round(l / g)) > 0.1) multiples = false;
    if (std::fabs(g / d - 7) < 0.6 && !anyMid && !wordOfIt && multiples &&
        (!endsWithIt || exactlySeven))
      g = 3 * d;
  }
  // Word gaps are 7/3 of the character gap (Farnsworth keeps the ratio):
  // halfway between lies 5/3 of it.
  t.WordFrom = g * 5 / 3;
  return t;
}

// The longest length whose double is below the threshold t (> 0): a length
// len is at least t, compared as doubles, exactly when len is above it. Found
// once by halving, so that each tone and gap is sorted by one integer compare.
uint64_t LongestBelow(double t) {
  if (!(static_cast<double>(std::numeric_limits<uint64_t>::max()) >= t))
    return std::numeric_limits<uint64_t>::max();  // every length is below (or t is NaN)
  uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();  // below at lo, not at hi
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (static_cast<double>(mid) < t ? lo : hi) = mid;
  }
  return lo;
}

// The second pass: signs and spaces out as text.
class TTextOut {
 public:
  TTextOut(const TThresholds& t, const std::unordered_map<std::string, std::string>& rev,
           const std::function<void(std::string_view)>& out)
      : FDashAbove(LongestBelow(t.DashFrom)),
        FCharAbove(LongestBelow(t.CharFrom)),
        FWordAbove(LongestBelow(t.WordFrom)),
        FRev(rev),
        FOut(out) {}

  void Tone(uint64_t len) {
    const bool dash = len > FDashAbove;
    if (FSymbols < MAX_FAST) [[likely]] {
      FKey = (FKey << 1) | (dash ? 1u : 0u);  // the symbols as bits under a leading 1
      ++FSymbols;
    } else {
      LongTone(dash);
    }
  }
  void Gap(uint64_t len) {
    if (len <= FCharAbove) return;
    EndSign();
    if (len > FWordAbove) FSpace = true;
  }
  void Leading(uint64_t) {}
  void Trailing(uint64_t) { EndSign(); }

  void Flush() {
    if (FUsed != 0) FOut(std::string_view(FText.get(), FUsed));
    FUsed = 0;
  }

 private:
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  LongTone(bool dash) {
    if (FSymbols == MAX_FAST)
      for (std::size_t i = MAX_FAST; i-- > 0;) FLong += ((FKey >> i) & 1) ? '-' : '.';
    FLong += dash ? '-' : '.';
    ++FSymbols;
  }

  void EndSign() {
    if (FSymbols == 0) return;
    if (FSpace && FAny) FText[FUsed++] = ' ';
    FSpace = false;
    FAny = true;
    // Codes of up to eight symbols from a table by their bits; longer ones
    // (prosigns) are kept as a string, the key having run out of bits.
    if (FSymbols <= MAX_FAST) [[likely]] {
      const TSignText& ch = FByKey[FKey];
      if (ch.Len != 0) [[likely]] {
        std::memcpy(FText.get() + FUsed, ch.Text, sizeof ch.Text);  // the room is there
        FUsed += ch.Len;
      } else {
        NewSign();
      }
    } else {
      LongSign();
    }
    FKey = 1;
    FSymbols = 0;
    if (FUsed >= TEXT_FLUSH) Flush();
  }

  // The text of the code in FKey the first time it comes: looked up, kept in
  // the table when it fits (a character is at most 4 bytes of UTF-8, an
  // unknown code 10 bytes), and put out.
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  NewSign() {
    std::string code;
    for (std::size_t i = FSymbols; i-- > 0;) code += ((FKey >> i) & 1) ? '-' : '.';
    const auto it = FRev.find(code);
    const std::string text = it != FRev.end() ? it->second : "<" + code + ">";
    if (text.size() <= sizeof(TSignText::Text)) {
      TSignText& ch = FByKey[FKey];
      std::memcpy(ch.Text, text.data(), text.size());
      ch.Len = static_cast<uint8_t>(text.size());
    }
    Flush();
    FOut(text);
  }

#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  LongSign() {
    const auto it = FRev.find(FLong);
    const std::string text = it != FRev.end() ? it->second : "<" + FLong + ">";
    FLong.clear();
    Flush();
    FOut(text);
  }

  struct TSignText {
    char Text[16] = {};
    uint8_t Len = 0;  // 0: not in the table (yet)
  };
  static constexpr std::size_t TEXT_FLUSH = std::size_t{1} << 16;
  // The thresholds as the longest lengths below them.
  const uint64_t FDashAbove, FCharAbove, FWordAbove;
  const std::unordered_map<std::string, std::string>& FRev;
  const std::function<void(std::string_view)>& FOut;
  static constexpr std::size_t MAX_FAST = 8;
  std::array<TSignText, 1 << (MAX_FAST + 1)> FByKey;  // the text of a code, by its key
  uint32_t FKey = 1;
  std::size_t FSymbols = 0;
  std::string FLong;  // the symbols of a code longer than MAX_FAST
  // The text not yet out: flushed at TEXT_FLUSH bytes, with room beyond for a
  // space and a whole TSignText::Text.
  std::unique_ptr<char[]> FText{new char[TEXT_FLUSH + 1 + sizeof(TSignText::Text)]};
  std::size_t FUsed = 0;
  bool FSpace = false, FAny = false;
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
  ~TTextSpool() {
    if (FFile != nullptr) std::fclose(FFile);
  }
  void Put(std::string_view piece) {
    FBuf += piece;
    if (FBuf.size() < (1 << 20)) return;
    if (FFile == nullptr) FFile = std::tmpfile();
    if (FFile == nullptr || std::fwrite(FBuf.data(), 1, FBuf.size(), FFile) != FBuf.size())
      throw EZandrelError("cannot hold the decoded text in a temporary file");
    FBuf.clear();
  }
  void Clear() {
    FBuf.clear();
    if (FFile != nullptr) std::fclose(FFile);
    FFile = nullptr;
  }
  void SendTo(const std::function<void(std::string_view)>& out) {
    if (FFile != nullptr) {
      std::rewind(FFile);
      std::vector<char> buf(1 << 16);
      while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), FFile))
        out(std::string_view(buf.data(), n));
    }
    if (!FBuf.empty()) out(FBuf);
    Clear();
  }

 private:
  std::string FBuf;
  std::FILE* FFile = nullptr;
};

// One pass that counts the lengths and decodes at once: the thresholds come
// from the first PREFIX tones and gaps (held until then), and the text goes to
// a spool. At the end the thresholds of the whole file are worked out; when
// they sort every length the file holds as the first ones did, the text is
// what a second pass would give and the second pass is saved.
class TOnePass {
 public:
  TOnePass(const std::unordered_map<std::string, std::string>& rev) : FRev(rev) {}

#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void
  Tone(uint64_t len) {
    Stats.Tone(len);
    if (FText)
      FText->Tone(len);
    else
      Hold(false, len);
  }
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void
  Gap(uint64_t len) {
    Stats.Gap(len);
    if (FText)
      FText->Gap(len);
    else
      Hold(true, len);
  }
  // A gap and the tone after it.
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void
  GapTone(uint64_t gap, uint64_t tone) {
    Stats.Gap(gap);
    if (FText) [[likely]] {
      FText->Gap(gap);
      Stats.Tone(tone);
      FText->Tone(tone);
      return;
    }
    Hold(true, gap);
    Tone(tone);  // FText may be there now: the gap completed the prefix
  }
  void Leading(uint64_t) {}
  void Trailing(uint64_t len) {
    Stats.Trailing(len);
    if (!FText && !FGaveUp) Start();
    if (FText) FText->Trailing(len);
  }

  // Whether the text spooled is the text of the whole file's thresholds t.
  bool Holds(const TThresholds& t) const {
    if (!FText) return false;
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

  void Finish() {
    if (FText) FText->Flush();
  }

  TLengthStats Stats;
  TTextSpool Spool;

 private:
  static constexpr std::size_t PREFIX = 4096;

  // Out of line, so that Tone and Gap stay small enough to be inlined.
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  Hold(bool gap, uint64_t len) {
    if (FGaveUp) return;
    FHeld.push_back({gap, len});
    if (FHeld.size() >= PREFIX) Start();
  }

  void Start() {
    TLengthStats sofar;
    for (const auto& [gap, len] : FHeld) (gap ? sofar.GapLengths : sofar.ToneLengths).Add(len);
    sofar.TrailingLen = Stats.TrailingLen;
    sofar.Done();
    try {
      FFirst = Analyse(sofar);
    } catch (const ENotMorseError&) {
      FGaveUp = true;  // the whole file decides; a second pass decodes
      FHeld.clear();
      return;
    }
    FText = std::make_unique<TTextOut>(FFirst, FRev, FSink);
    for (const auto& [gap, len] : FHeld) gap ? FText->Gap(len) : FText->Tone(len);
    FHeld.clear();
    FHeld.shrink_to_fit();
  }

  const std::unordered_map<std::string, std::string>& FRev;
  const std::function<void(std::string_view)> FSink = [this](std::string_view p) { Spool.Put(p); };
  std::vector<std::pair<bool, uint64_t>> FHeld;
  TThresholds FFirst;
  std::unique_ptr<TTextOut> FText;
  bool FGaveUp = false;
};

}  // namespace

void DecodeMorseMidi(TMidiBytes& bytes, bool extended,
                     const std::function<void(std::string_view)>& out) {
  TSmfReader reader(bytes);
  const auto rev = ReverseTable(extended);
  TOnePass first(rev);
  Pass(reader, first);
  first.Finish();
  first.Stats.Done();
  const TThresholds t = Analyse(first.Stats);  // throws for a file that is not Morse
  if (first.Holds(t)) {
    first.Spool.SendTo(out);
    return;
  }
  first.Spool.Clear();
  TTextOut text(t, rev, out);
  Pass(reader, text);
  text.Flush();
}

}  // namespace zandrel
