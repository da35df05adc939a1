#include "midifile/morse_decode.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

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
  TToneTracker(Listener& l, bool smpte) : FL(l), FScale(smpte ? 1 : 500000), FSmpte(smpte) {}

  void operator()(const TMidiEvent& ev) {
    const uint64_t now = Advance(ev.Tick);
    switch (ev.Kind) {
      case TMidiEvent::TEMPO:
        if (!FSmpte) FScale = ev.Tempo;
        break;
      case TMidiEvent::NOTE_ON: {
        uint16_t& n = FActive[ev.Channel][ev.Note];
        if (n == std::numeric_limits<uint16_t>::max())
          throw ENotMorseError("not Morse: a note switched on 65535 times without a note off");
        if (n++ == 0 && FSounding++ == 0) {
          if (FAnyTone)
            FL.Gap(now - FToneEnd);
          else
            FL.Leading(now);
          FToneStart = now;
          FAnyTone = true;
        }
        break;
      }
      case TMidiEvent::NOTE_OFF: {
        uint16_t& n = FActive[ev.Channel][ev.Note];
        if (n == 0) break;  // a note off without its note on: nothing sounds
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
  uint64_t Advance(uint64_t tick) {
    const uint64_t d = tick - FTick;  // merged events never go back in time
    if (d != 0) {
      if (d > std::numeric_limits<uint64_t>::max() / FScale ||
          d * FScale > std::numeric_limits<uint64_t>::max() - FTime)
        throw ESmfError("the MIDI file lasts too long to be read");
      FTime += d * FScale;
      FTick = tick;
    }
    return FTime;
  }

  Listener& FL;
  uint64_t FScale;  // time units per tick
  const bool FSmpte;
  uint64_t FTick = 0, FTime = 0;
  std::array<std::array<uint16_t, 128>, 16> FActive{};
  uint32_t FSounding = 0;
  bool FAnyTone = false;
  uint64_t FToneStart = 0, FToneEnd = 0;
};

// The first pass: how long the tones and the gaps are.
struct TLengthStats {
  std::map<uint64_t, uint64_t> Tones, Gaps;  // length -> count
  uint64_t TrailingLen = 0;
  static constexpr std::size_t MAX_LENGTHS = 1 << 16;

  void Tone(uint64_t len) { Count(Tones, len, "note"); }
  void Gap(uint64_t len) { Count(Gaps, len, "silence"); }
  void Leading(uint64_t) {}
  void Trailing(uint64_t len) { TrailingLen = len; }

 private:
  static void Count(std::map<uint64_t, uint64_t>& m, uint64_t len, const char* what) {
    ++m[len];
    if (m.size() > MAX_LENGTHS)
      throw ENotMorseError(std::string("not Morse: more than 65536 different ") + what +
                           " lengths");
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
    const bool shortGap = !s.Gaps.empty() && static_cast<double>(s.Gaps.begin()->first) < 0.6 * tone;
    const bool shortEnd =
        s.TrailingLen > 0 && static_cast<double>(s.TrailingLen) < 2 * tone;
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

// The second pass: signs and spaces out as text.
class TTextOut {
 public:
  TTextOut(const TThresholds& t, const std::unordered_map<std::string, std::string>& rev,
           const std::function<void(std::string_view)>& out)
      : FT(t), FRev(rev), FOut(out) {}

  void Tone(uint64_t len) { FCode += static_cast<double>(len) < FT.DashFrom ? '.' : '-'; }
  void Gap(uint64_t len) {
    const double g = static_cast<double>(len);
    if (g < FT.CharFrom) return;
    EndSign();
    if (g >= FT.WordFrom) FSpace = true;
  }
  void Leading(uint64_t) {}
  void Trailing(uint64_t) { EndSign(); }

  void Flush() {
    if (!FText.empty()) FOut(FText);
    FText.clear();
  }

 private:
  void EndSign() {
    if (FCode.empty()) return;
    if (FSpace && FAny) FText += ' ';
    FSpace = false;
    FAny = true;
    const auto it = FRev.find(FCode);
    if (it != FRev.end())
      FText += it->second;
    else
      FText += "<" + FCode + ">";
    FCode.clear();
    if (FText.size() >= (1 << 16)) Flush();
  }

  const TThresholds& FT;
  const std::unordered_map<std::string, std::string>& FRev;
  const std::function<void(std::string_view)>& FOut;
  std::string FCode, FText;
  bool FSpace = false, FAny = false;
};

template <class Listener>
void Pass(TSmfReader& reader, Listener& l) {
  TToneTracker<Listener> tracker(l, (reader.Header().Division & 0x8000) != 0);
  reader.ForEach(tracker);
  tracker.Finish(reader.EndTick());
}

}  // namespace

void DecodeMorseMidi(TMidiBytes& bytes, bool extended,
                     const std::function<void(std::string_view)>& out) {
  TSmfReader reader(bytes);
  TLengthStats stats;
  Pass(reader, stats);
  const TThresholds t = Analyse(stats);
  const auto rev = ReverseTable(extended);
  TTextOut text(t, rev, out);
  Pass(reader, text);
  text.Flush();
}

}  // namespace zandrel
