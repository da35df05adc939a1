// The extended Morse table: the 82 characters of the window's table plus the
// ITU signs it lacks, the common extras and accented Latin letters, found after
// Unicode's simple upper-casing. Each further alphabet is one table in the list
// of EXTRA_ALPHABETS (extended_map.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "morse/morse_map.h"

namespace zandrel {

struct TMorseSound;

// One sign of a table: its key (one UTF-16 code unit, an upper-case letter
// where the sign is a letter) and its code of "." and "-".
struct TMorseSign {
  char16_t Key;
  std::string_view Code;
};

// One further alphabet of the extended table.
struct TMorseAlphabet {
  std::string_view Name;  // for the manual's table of signs
  std::span<const TMorseSign> Signs;
};

// The alphabets the extended table adds to the window's 82 characters, in the
// order they are inserted.
std::span<const TMorseAlphabet> ExtraAlphabets();

// A new map holding the window's 82 characters and every sign of the extra
// alphabets. The caller owns it.
std::unique_ptr<TMorseMap> BuildExtendedMorseMap();

// The map a sound is played from: the extended one when Sound.Extended is set,
// else the window's 82 characters (BuildMorseMap).
std::unique_ptr<TMorseMap> BuildMorseMapFor(const TMorseSound& Sound);

// Unicode's simple upper-case mapping of one code unit of the Basic
// Multilingual Plane (lower-case Cyrillic, Greek and accented Latin letters
// become capitals; a character without one, such as ß, stays as it is).
// Surrogates stay as they are.
char16_t UnicodeUpper(char16_t ch);

// The longest prosign: the letters or digits between "<" and ">".
inline constexpr std::size_t MAX_PROSIGN_LETTERS = 8;

// Whether an upper-cased code unit may stand inside a prosign's brackets: a
// Latin letter, a digit or a letter of the extended table (U+00C0 and above,
// other than the multiplication sign).
constexpr bool IsProsignLetter(char16_t up) {
  return (up >= u'A' && up <= u'Z') || (up >= u'0' && up <= u'9') || (up >= 0x00C0 && up != 0x00D7);
}

}  // namespace zandrel
