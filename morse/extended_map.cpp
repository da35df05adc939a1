#include "morse/extended_map.h"

#include <array>

#include "morse/sound.h"

namespace zandrel {

namespace {

// Signs of the ITU recommendation that the window's table lacks.
constexpr std::array<TMorseSign, 3> ITU_SIGNS{{
    {u'=', "-...-"}, {u'+', ".-.-."}, {u'\u00D7', "-..-"},  // multiplication sign, as X
}};

// Common extras of the amateur tables.
constexpr std::array<TMorseSign, 3> COMMON_EXTRAS{{
    {u'&', ".-..."},
    {u'_', "..--.-"},
    {u'$', "...-..-"},
}};

// Accented Latin letters of the usual extended tables (capitals; lower-case
// letters reach them through UnicodeUpper). ß has no capital of its own.
constexpr std::array<TMorseSign, 12> ACCENTED_LATIN{{
    {u'\u00C0', ".--.-"},    // À
    {u'\u00C5', ".--.-"},    // Å
    {u'\u00C4', ".-.-"},     // Ä
    {u'\u00C6', ".-.-"},     // Æ
    {u'\u00C7', "-.-.."},    // Ç
    {u'\u00C8', ".-..-"},    // È
    {u'\u00C9', "..-.."},    // É
    {u'\u00D1', "--.--"},    // Ñ
    {u'\u00D6', "---."},     // Ö
    {u'\u00D8', "---."},     // Ø
    {u'\u00DC', "..--"},     // Ü
    {u'\u00DF', "...--.."},  // ß
}};

constexpr std::array<TMorseAlphabet, 3> EXTRA_ALPHABETS{{
    {"ITU signs", ITU_SIGNS},
    {"common extras", COMMON_EXTRAS},
    {"accented Latin letters", ACCENTED_LATIN},
}};

}  // namespace

std::span<const TMorseAlphabet> ExtraAlphabets() {
  return EXTRA_ALPHABETS;
}

std::unique_ptr<TMorseMap> BuildExtendedMorseMap() {
  std::unique_ptr<TMorseMap> map = BuildMorseMap();
  for (const TMorseAlphabet& alphabet : EXTRA_ALPHABETS)
    for (const TMorseSign& sign : alphabet.Signs) map->Add(sign.Key, sign.Code);
  return map;
}

std::unique_ptr<TMorseMap> BuildMorseMapFor(const TMorseSound& Sound) {
  return Sound.Extended ? BuildExtendedMorseMap() : BuildMorseMap();
}

}  // namespace zandrel
