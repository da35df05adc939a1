// The text walk: the one set of rules by which a text becomes tones and silences.
// The file builder and the live player are two listeners of this walk, so what
// is saved and what is heard cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morse/extended_map.h"
#include "morse/morse_map.h"
#include "morse/timing.h"

namespace zandrel {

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

// Walks a text, reporting each element to a listener:
//   listener.Tone(units)     a tone of 1 (dot) or 3 (dash) units
//   listener.Silence(units)  a silence of 1, 2, 4 or 7 units: 1 the gap inside a
//                            character, 2 the rest of the character gap after
//                            it, 4 the rest of the word gap after a character,
//                            7 a whole word gap
// Adjacent silences are reported one by one; the listener adds them up.
// Optional hooks, called only when the listener has them (a listener without
// them pays nothing):
//   listener.Character(code)  for a character with a code: it must do exactly
//                             what these calls would do, one for each symbol in
//                             order, Tone(1 or 3) then Silence(INTRA_UNITS),
//                             then Silence(INTER_CHAR_UNITS - INTRA_UNITS)
//                             (the file builder writes a character's notes as
//                             one precomputed string)
//   listener.Character(code, slot)  the same, with the map's slot of the
//                             character (TMorseMap::Slot, 1 to 255), or 0 for
//                             a prosign: a listener may keep what it makes of
//                             a code under its slot instead of reading the
//                             code again (taken before the one-argument form)
//   listener.Begin(text)      before the first tone of each sign, with the text
//                             it stands for as written: one code unit, or a
//                             prosign with its brackets ("<AR>")
//   listener.Uncoded(unit)    for each code unit sent as a word gap (a space,
//                             or one without a code), before its Silence
// The walk's flag (afterChar) is kept between calls of Walk, so a long text can
// be walked chunk by chunk with the same result as in one piece; Finish ends
// the text (only the extended walk holds anything back: a "<" whose ">" has not
// come yet).
//
// The extended walk (extended = true) upper-cases by Unicode's simple mapping
// (UnicodeUpper) and sends a prosign, letters or digits in angle brackets
// ("<SK>", at most MAX_PROSIGN_LETTERS of them), as one sign: the codes of its
// letters with no gap between them. A "<" without its ">" is an ordinary
// character.
class TTextWalk {
 public:
  explicit TTextWalk(const TMorseMap& map, bool extended = false)
      : FMap(map), FExtended(extended) {}

  template <class Listener>
  void Walk(std::u16string_view text, Listener& listener) {
    if (FExtended) {
      for (std::size_t i = 0; i < text.size(); ++i) ExtendedUnit(text[i], listener);
      return;
    }
    // The map and the flag in locals: the listener's stores cannot touch them,
    // so they stay in registers over a long chunk. The flag is kept however the
    // chunk ends, a listener's exception included.
    const TMorseMap& map = FMap;
    bool afterChar = FAfterChar;
    try {
      const char16_t* const end = text.data() + text.size();
      for (const char16_t* at = text.data(); at != end; ++at) {
        const uint8_t slot = map.Slot(UpCaseMorse(*at));
        if (slot == 0) {
          WordGap(*at, afterChar, listener);
          continue;
        }
        if constexpr (requires { listener.Begin(std::u16string_view()); })
          listener.Begin(std::u16string_view(at, 1));
        Sign(map.CodeAt(slot), slot, listener);
        afterChar = true;
      }
    } catch (...) {
      FAfterChar = afterChar;
      throw;
    }
    FAfterChar = afterChar;
  }

  // Ends the text: a prosign still open ("<AB" at the end) is walked as the
  // ordinary characters it is.
  template <class Listener>
  void Finish(Listener& listener) {
    if (FInProsign) Unwind(listener);
  }

  bool AfterChar() const { return FAfterChar; }

 private:
  // A space, or any code unit without a code, is a word gap: 4 more units after
  // a character (whose 3 are already counted), else a full 7.
  template <class Listener>
  void WordGap(char16_t raw, Listener& listener) {
    WordGap(raw, FAfterChar, listener);
  }

  template <class Listener>
  static void WordGap(char16_t raw, bool& afterChar, Listener& listener) {
    if constexpr (requires { listener.Uncoded(char16_t()); }) listener.Uncoded(raw);
    listener.Silence(afterChar ? INTER_WORD_UNITS - INTER_CHAR_UNITS : INTER_WORD_UNITS);
    afterChar = false;
  }

  // A sign; slot is the map's slot of a single character, 0 for a prosign.
  // The caller sets the flag (afterChar).
  template <class Listener>
  void Sign(const std::string& code, uint8_t slot, Listener& listener) {
    if constexpr (requires { listener.Character(code, uint8_t()); }) {
      listener.Character(code, slot);
    } else if constexpr (requires { listener.Character(std::string_view()); }) {
      listener.Character(code);
    } else {
      for (const char sym : code) {
        listener.Tone(sym == '.' ? DOT_UNITS : DASH_UNITS);
        listener.Silence(INTRA_UNITS);
      }
      listener.Silence(INTER_CHAR_UNITS - INTRA_UNITS);
    }
  }

  // One code unit outside a prosign, with Unicode upper-casing.
  template <class Listener>
  void Ordinary(char16_t raw, Listener& listener) {
    const uint8_t slot = FMap.Slot(UnicodeUpper(raw));
    if (slot == 0) {
      WordGap(raw, listener);
      return;
    }
    if constexpr (requires { listener.Begin(std::u16string_view()); })
      listener.Begin(std::u16string_view(&raw, 1));
    Sign(FMap.CodeAt(slot), slot, listener);
    FAfterChar = true;
  }

  template <class Listener>
  void ExtendedUnit(char16_t raw, Listener& listener) {
    if (!FInProsign) {
      if (raw == u'<') {
        FInProsign = true;
        FProsignText.assign(1, raw);
        FProsignCode.clear();
      } else {
        Ordinary(raw, listener);
      }
      return;
    }
    if (raw == u'>' && FProsignText.size() > 1) {
      FInProsign = false;
      FProsignText += raw;
      if constexpr (requires { listener.Begin(std::u16string_view()); })
        listener.Begin(std::u16string_view(FProsignText));
      Sign(FProsignCode, 0, listener);
      FAfterChar = true;
      return;
    }
    const char16_t up = UnicodeUpper(raw);
    const std::string* code = IsProsignLetter(up) ? FMap.Find(up) : nullptr;
    if (code != nullptr && FProsignText.size() <= MAX_PROSIGN_LETTERS) {
      FProsignText += raw;
      FProsignCode += *code;
      return;
    }
    // Not a prosign after all: what was held back goes out as it is, then this
    // code unit, which may open a prosign of its own.
    Unwind(listener);
    ExtendedUnit(raw, listener);
  }

  template <class Listener>
  void Unwind(Listener& listener) {
    FInProsign = false;
    const std::u16string held = std::move(FProsignText);
    FProsignText.clear();
    for (const char16_t unit : held) Ordinary(unit, listener);
  }

  const TMorseMap& FMap;
  const bool FExtended;
  bool FAfterChar = false;
  // The extended walk's prosign being read: "<" and its letters so far, and
  // their codes joined.
  bool FInProsign = false;
  std::u16string FProsignText;
  std::string FProsignCode;
};

}  // namespace zandrel
