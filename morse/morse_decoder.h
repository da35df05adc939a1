// Reading Morse, the walk's mirror: every source (a MIDI file's notes, an
// audio detector, a live key) turns what it hears into tone and gap lengths;
// this decoder turns them into text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
// From then on each length is sorted at once: a tone of sqrt(3) dots or more
// is a dash (between a dot and a dash on a log scale, so that a speed change
// of half as fast again either way still sorts the first tones right); a gap
// of two dots or more ends a sign, one of 5/3 of the character gap or more is
// a word gap. Each tone moves the dot toward what it shows, and each character
// gap moves the character gap (in dots, so that a standard text keeps three
// dots at any speed, and a Farnsworth text its stretched gap). The result does
// not depend on how the stream is cut into calls: lengths fed whole or one by
// one give the same text. A decoder can be moved (constructed from another),
// not copied.
class TMorseDecoder {
 public:
  struct TOptions {
    bool extended = false;  // extended table; a code that is only a prosign prints as "<SK>"
    double dotHint = 0;     // a first estimate of the dot length in the stream's unit; 0 = find it
  };

  // With a dotHint, nothing is held: lengths are sorted from the first one on,
  // the character gap taken as three dots to begin with. (Two constructors
  // rather than a default argument: TOptions' member initialisers are not
  // usable inside the class that holds it.)
  TMorseDecoder();
  explicit TMorseDecoder(TOptions options);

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
  // End of stream: decides what is pending (trailing silence adds nothing).
  void Finish();
  // UTF-8 text decided since the last call: characters, " " per word gap,
  // "<.-.-.>"-style code for a sign without a character.
  std::string TakeText();
  // Present dot estimate in the stream's unit (dotHint or 0 until known).
  double Dot() const;

  // The tones held before the dot is first worked out, and the most held
  // while the gaps leave open whether the character gap is three dots or seven.
  static constexpr std::size_t START_TONES = 24;
  static constexpr std::size_t MAX_HELD_TONES = 120;

 private:
  void Hold(bool gap, double length);
  void Start(bool final);
  void SortTone(double length);
  void SortGap(double length);

  // On the heap, so that FText's reference to it survives a move.
  std::unique_ptr<const std::unordered_map<std::string, std::string>> FTable;
  TSignText FText;
  bool FStarted = false;
  bool FAnyTone = false;
  std::vector<std::pair<bool, double>> FHeld;  // (gap?, length) until started
  std::size_t FHeldTones = 0;
  double FDot = 0;       // the dot
  double FCharDots = 3;  // the character gap in dots
};

}  // namespace zandrel
