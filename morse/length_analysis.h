// The lengths of a whole recording at once: which tone lengths are dots and
// dashes, which gap lengths end a sign or a word. A file reader that can look
// at every length before it decodes has the decoder (TMorseDecoder) use this to
// fix its thresholds (and to refuse what is no Morse); a live source cannot,
// and leaves the decoder to find them as it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "morse/errors.h"

namespace zandrel {

// Lengths that are no Morse (or none at all).
class ENotMorseError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// A count of each length. A Morse recording has two tone lengths and three or
// four gap lengths, so the first few distinct lengths are counted in a small
// array (one compare each) and only the rest in a map.
class THistogram {
 public:
  // what: "note" or "silence", for the message of a recording with too many lengths.
  explicit THistogram(const char* what) : FWhat(what) {}

  // Counts one length. Throws ENotMorseError past 65536 different lengths.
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

  // Counts one length count times (count > 0), as count calls of Add would.
  void Add(uint64_t len, uint64_t count);

  // Every length with its count, shortest first.
  std::map<uint64_t, uint64_t> All() const;

 private:
  void AddNew(uint64_t len);  // a length not among the few

  static constexpr std::size_t MAX_LENGTHS = 1 << 16;
  const char* FWhat;
  // The first slot starts as the length 0 counted no times, so that Add need
  // not ask whether a slot is used: the first length counts there (0) or
  // takes it over (any other).
  std::array<std::pair<uint64_t, uint64_t>, 8> FFew{};
  std::size_t FUsed = 1;
  std::map<uint64_t, uint64_t> FMore;
};

// The tone and gap lengths of a recording. The silence before the first tone
// and after the last one is not counted: it says nothing about the rhythm.
struct TLengthStats {
  THistogram ToneLengths{"note"}, GapLengths{"silence"};
  std::map<uint64_t, uint64_t> Tones, Gaps;  // length -> count, once Done

  void Tone(uint64_t len) { ToneLengths.Add(len); }
  void Gap(uint64_t len) { GapLengths.Add(len); }
  void Done() {
    Tones = ToneLengths.All();
    Gaps = GapLengths.All();
  }
};

// The lengths that part dots from dashes, symbol gaps from character gaps and
// those from word gaps.
struct TThresholds {
  double Dot = 0;       // the dot's length
  double DashFrom = 0;  // a tone this long or longer is a dash (2 dots)
  double CharFrom = 0;  // a gap this long or longer ends a sign (2 dots)
  double WordFrom = 0;  // a gap this long or longer is a word gap
};

// The thresholds of a whole recording (s after Done): the dot is the mean of
// the tones (dashes counted as a third); a recording of one tone length is
// dots unless its gaps say dashes; the character gap is the shortest gap of
// 2.2 dots or more (seven dots and nothing longer than multiples of it: the
// word gaps of a text of one-letter words, whose character gap is three dots);
// word gaps from 5/3 of the character gap (Farnsworth keeps their ratio 7/3).
// Throws ENotMorseError for no tones, or a tone or gap that is no Morse length
// (tones of 0.5-1.6 or 2.2-4.2 dots; gaps of 0.5-1.6 dots or 2.2 and more).
TThresholds Analyse(const TLengthStats& s);

// The longest length whose double is below the threshold t (> 0): a length
// len is at least t, compared as doubles, exactly when len is above it.
uint64_t LongestBelow(double t);

}  // namespace zandrel
