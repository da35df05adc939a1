// The text walk: the one set of rules by which a text becomes tones and silences.
// The file builder and the live player are two listeners of this walk, so what
// is saved and what is heard cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morse/morse_map.h"

namespace zandrel {

// Lengths of the Morse elements in dot units. The 4 and the 2 are differences of
// whole-unit lengths: the word gap (7) less the character gap (3), and the
// character gap less the symbol gap (1).
inline constexpr int32_t DOT_UNITS = 1;
inline constexpr int32_t DASH_UNITS = 3;
inline constexpr int32_t INTRA_UNITS = 1;
inline constexpr int32_t INTER_CHAR_UNITS = 3;
inline constexpr int32_t INTER_WORD_UNITS = 7;

// Upper-cases one code unit: only "a".."z" become "A".."Z"; no locale, so
// lower-case Cyrillic and accented letters stay as they are.
constexpr char16_t UpCaseMorse(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - (u'a' - u'A')) : ch;
}

// The whole text upper-cased by UpCaseMorse.
std::u16string UpCaseMorseText(std::u16string_view text);

// True when nothing is left of text once code units up to U+0020 are trimmed
// from both ends (the blank test of Save and Play).
bool IsBlankText(std::u16string_view text);

// Length of one dot in milliseconds: 1200 / WPM, with a WPM below 1 counted as 1.
double DotMilliseconds(int32_t WPM);

// Walks a text, reporting each element to a listener:
//   listener.Tone(units)     a tone of 1 (dot) or 3 (dash) units
//   listener.Silence(units)  a silence of 1, 2, 4 or 7 units
// Adjacent silences are reported one by one; the listener adds them up.
// A listener may also take a whole character at once:
//   listener.Character(code)  for a character with a code: it must do exactly
//                             what these calls would do, one for each symbol in
//                             order, Tone(1 or 3) then Silence(INTRA_UNITS),
//                             then Silence(INTER_CHAR_UNITS - INTRA_UNITS)
// (the file builder writes a character's notes as one precomputed string).
// The walk's flag (afterChar) is kept between calls of Walk, so a long text can
// be walked chunk by chunk with the same result as in one piece.
class TTextWalk {
 public:
  explicit TTextWalk(const TMorseMap& map) : FMap(map) {}

  template <class Listener>
  void Walk(std::u16string_view text, Listener& listener) {
    for (const char16_t raw : text) {
      const std::string* code = FMap.Find(UpCaseMorse(raw));
      if (code == nullptr) {
        // A space, or any code unit without a code, is a word gap: 4 more units
        // after a character (whose 3 are already counted), else a full 7.
        listener.Silence(FAfterChar ? INTER_WORD_UNITS - INTER_CHAR_UNITS : INTER_WORD_UNITS);
        FAfterChar = false;
        continue;
      }
      if constexpr (requires { listener.Character(std::string_view()); }) {
        listener.Character(std::string_view(*code));
      } else {
        for (const char sym : *code) {
          listener.Tone(sym == '.' ? DOT_UNITS : DASH_UNITS);
          listener.Silence(INTRA_UNITS);
        }
        listener.Silence(INTER_CHAR_UNITS - INTRA_UNITS);
      }
      FAfterChar = true;
    }
  }

  bool AfterChar() const { return FAfterChar; }

 private:
  const TMorseMap& FMap;
  bool FAfterChar = false;
};

}  // namespace zandrel
