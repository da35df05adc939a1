// Reading Morse, the walk's mirror: every source (a MIDI file's notes, an
// audio detector, a live key) turns what it hears into tone and gap lengths;
// this decoder turns them into text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morse/length_analysis.h"
#include "morse/sign_text.h"

namespace zandrel {

// One incremental decoder for every source of Morse (MIDI file, audio
// detector, live key): lengths in, text out. Lengths are in any one unit per
// decoder (seconds, ticks, samples); the dot is found adaptively and may drift
// (a person's speed changes within a text).
//
// How it reads: the first tones and gaps (START_TONES tones, or all of them
// when the stream is shorter) are held and looked at together to find the dot
// (two tone lengths: dots and dashes; one length: dots unless the gaps inside
// signs are a third of it) and the character gap (the shortest gaps of two
// dots or more). A character gap of seven dots with no gap of three to five
// is either the word gap of one-letter words or a stretched Farnsworth gap:
// the lengths are held on (up to MAX_HELD_TONES tones) until a gap 7/3 as long
// (Farnsworth's word gap) shows up; without one they are one-letter words.
// From then on each length is sorted at once, against lengths of each kind
// (dot, dash, gap inside a sign, between signs, between words) that follow
// the sender: a tone is a dash from a little below halfway between the dot
// and the dash (so that a speed change of half as fast again either way still
// sorts the first tones at the new speed); a detector (or a key) may lengthen
// each tone and shorten each gap by the same amount, and the gap thresholds
// allow for it: a gap ends a sign from two dots on, and is a word gap from
// the middle of the character and word gaps on a log scale (at least four and
// a half dots). A run of more symbols than any sign has is cut. The result does
// not depend on how the stream is cut into calls: lengths fed whole or one by
// one give the same text. A recording looked at whole (a file) is sorted by
// fixed thresholds instead (ToneUnits). A decoder can be moved (constructed from another),
// not copied.
class TMorseDecoder {
 public:
  struct TOptions {
    bool extended = false;  // extended table; a code that is only a prosign prints as "<SK>"
    double dotHint = 0;     // a first estimate of the dot length in the stream's unit; 0 = find it
    // With a dotHint: a first estimate of the gap between signs (a detector's
    // view of the first lengths); 0 = three dots.
    double charGapHint = 0;
    // A recording looked at whole (a file): fed in whole units with
    // ToneUnits/GapUnits, see there.
    bool whole = false;
  };

  // With a dotHint, nothing is held: lengths are sorted from the first one on,
  // the character gap taken as three dots to begin with. (Two constructors
  // rather than a default argument: TOptions' member initialisers are not
  // usable inside the class that holds it.) sink: where the text goes, in
  // pieces, instead of being held for TakeText (required for a whole
  // recording); it must outlive the decoder.
  TMorseDecoder();
  explicit TMorseDecoder(TOptions options, const TSignText::TSink* sink = nullptr);

  // A key-down of this length (> 0; a tone of no length, or one that is not a
  // finite number, is ignored).
  void Tone(double length);
  // The key-up that followed the last tone (leading gaps are ignored, and so
  // is a length below 0 or not a finite number).
  void Gap(double length);
  // Live sources: the key has been up this long so far and still is; lets a
  // character (at about 2 dots) and a word space (at about 5 dots, or 5/3 of
  // the character gap) come out (once the first lengths are no longer held).
  // A later Gap for the same silence adds nothing twice. A word space that came out this way stays,
  // even when the stream then ends.
  void Silence(double soFar);

  // A recording looked at whole (options.whole), its lengths in whole units
  // (ticks, microseconds), counted exactly; gaps only between tones (the
  // silence before the first and after the last says nothing). The thresholds
  // of the first WHOLE_PREFIX tones and gaps (Analyse) sort the lengths as
  // they come, and every length is counted. Finish works out the thresholds
  // of the whole recording; when they sort every length it holds as the first
  // ones did, the text given to the sink is the recording's. Otherwise the
  // text given so far is void and the recording must be fed once more, from
  // the start, to be sorted by the whole recording's thresholds. Throws
  // ENotMorseError past 65536 different tone (or gap) lengths.
  void ToneUnits(uint64_t len) {
    if (FWhole == TWhole::FIRST) [[likely]] {
      // A Morse recording has a handful of lengths: most are the last one
      // of their kind.
      if (len == FLastTone[0].Len) {
        ++FLastTone[0].Count;
        FText.Symbol(false);
      } else if (len == FLastTone[1].Len) {
        ++FLastTone[1].Count;
        FText.Symbol(true);
      } else {
        NewTone(len);
      }
      return;
    }
    WholeTone(len);
  }
  void GapUnits(uint64_t len) {
    if (FWhole == TWhole::FIRST) [[likely]] {
      if (len == FLastGap[0].Len) {
        ++FLastGap[0].Count;
      } else if (len == FLastGap[1].Len) {
        ++FLastGap[1].Count;
        FText.EndSign();
      } else if (len == FLastGap[2].Len) {
        ++FLastGap[2].Count;
        FText.EndSign();
        FText.Space();
      } else {
        NewGap(len);
      }
      return;
    }
    WholeGap(len);
  }
  // A gap and the tone after it.
  void GapToneUnits(uint64_t gap, uint64_t tone) {
    GapUnits(gap);
    ToneUnits(tone);
  }

  // End of stream: decides what is pending (trailing silence adds nothing).
  // Returns true when the text is complete; false only for a recording looked
  // at whole that must be fed once more (see ToneUnits), after which Finish
  // is called again. A whole recording that is no Morse (or has no tones)
  // throws ENotMorseError here.
  bool Finish();
  // UTF-8 text decided since the last call: characters, " " per word gap,
  // "<.-.-.>"-style code for a sign without a character.
  std::string TakeText();
  // Present dot estimate in the stream's unit (dotHint or 0 until known).
  double Dot() const;

  // How many tones were sorted, and how many of them were neither near a dot
  // nor near a dash; signs read, and signs that are no character of the
  // table: whether a stream is Morse at all.
  long Tones() const { return FTones; }
  long Misfits() const { return FMisfits; }
  long Signs() const { return FText.Signs(); }
  long Unknown() const { return FText.Unknown(); }

  // The tones held before the dot is first worked out, and the most held
  // while the gaps leave open whether the character gap is three dots or seven.
  static constexpr std::size_t START_TONES = 24;
  static constexpr std::size_t MAX_HELD_TONES = 120;
  // The tones and gaps of a whole recording whose thresholds sort the rest.
  static constexpr std::size_t WHOLE_PREFIX = 4096;

 private:
  // Where a whole recording is: not one (OFF), its first lengths held
  // (HOLDING), sorted by their thresholds (FIRST), too odd for them (GAVE_UP:
  // only counted), fed again (SECOND), done.
  enum class TWhole : uint8_t { OFF, HOLDING, FIRST, GAVE_UP, SECOND };

  void Hold(bool gap, double length);
  void Start(bool final);
  void Seed(double dot, double charDots);
  void Update();
  double CharFrom() const;
  double WordFrom() const;
  void SortTone(double length);
  void SortGap(double length);

  void SortGapUnits(uint64_t len) {
    if (len <= FCharAbove) return;
    FText.EndSign();
    if (len > FWordAbove) FText.Space();
  }
  void WholeTone(uint64_t len);
  void WholeGap(uint64_t len);
  void NewTone(uint64_t len);
  void NewGap(uint64_t len);
  void CountLast();
  void StartWhole();
  void Fix(const TThresholds& t);
  bool Holds(const TThresholds& t) const;

  // On the heap, so that FText's reference to it survives a move.
  std::unique_ptr<const std::unordered_map<std::string, std::string>> FTable;
  TSignText FText;
  bool FStarted = false;
  bool FAnyTone = false;
  std::vector<std::pair<bool, double>> FHeld;  // (gap?, length) until started
  std::size_t FHeldTones = 0;
  // The lengths of each kind as they follow the sender; the dot and the
  // bias worked out from them.
  double FDotTone = 0, FDashTone = 0, FElemGap = 0, FCharGap = 0, FWordGap = 0;
  double FDot = 0, FBias = 0;
  long FTones = 0, FMisfits = 0;

  // A whole recording: its lengths counted, the first thresholds, and each
  // threshold in use as the longest length below it (one integer compare).
  TWhole FWhole = TWhole::OFF;
  TLengthStats FStats;
  std::vector<std::pair<bool, uint64_t>> FHeldUnits;
  TThresholds FFirst;
  uint64_t FDashAbove = 0, FCharAbove = 0, FWordAbove = 0;
  // The last length of each kind met while sorted by the first thresholds
  // (dot, dash; gap inside a sign, between signs, between words), and how
  // often it came since, not yet in FStats. A place not taken yet holds
  // NO_LENGTH: a length of that value found there (FMisplaced) may be of
  // another kind, and the recording is fed again.
  struct TLast {
    uint64_t Len = NO_LENGTH;
    uint64_t Count = 0;
  };
  static constexpr uint64_t NO_LENGTH = ~uint64_t{0};
  std::array<TLast, 2> FLastTone{};
  std::array<TLast, 3> FLastGap{};
  bool FMisplaced = false;
};

}  // namespace zandrel
