/*
 * Upper-cases a copy of a text, or tests it for blankness, unit by unit.
 */
#include "morse/text_walk.h"

namespace zandrel {

std::u16string UpCaseMorseText(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& ch : upper) ch = UpCaseMorse(ch);
  return upper;
}

bool IsBlankText(std::u16string_view text) {
  for (const char16_t ch : text)
    if (ch > u' ') return false;
  // Empty text also gets here.
  return true;
}

}  // namespace zandrel
