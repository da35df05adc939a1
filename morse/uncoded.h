// The characters of a text that have no Morse code: what the command line
// warns about before it sends them as word gaps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morse/sound.h"
#include "text/text_source.h"
#include "text/utf.h"

namespace zandrel {

// One distinct character without a code.
struct TUncodedChar {
  char32_t CodePoint = 0;
  uint64_t Count = 0;    // how often it occurs
  uint64_t FirstAt = 0;  // where it first occurs: 1 for the first character
};

struct TUncodedReport {
  std::vector<TUncodedChar> Chars;  // in the order of their first occurrence
  uint64_t Signs = 0;               // characters (and prosigns) that have a code
};

// White space separates words and is no fault: tab to carriage return, space,
// next line, no-break space and the other spaces of Unicode.
bool IsWordSpace(char32_t ch);

// The same scan fed chunk by chunk, as a text is read for something else (an
// export that reads its text once).
class TUncodedScanner {
 public:
  explicit TUncodedScanner(const TMorseSound& Sound);
  ~TUncodedScanner();
  TUncodedScanner(const TUncodedScanner&) = delete;
  TUncodedScanner& operator=(const TUncodedScanner&) = delete;
  void Feed(std::u16string_view chunk);
  // The report of everything fed; call once, at the end of the text.
  TUncodedReport Finish();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Walks a whole text as the renderers do (the map and upper-casing of Sound,
// prosigns with Sound.Extended) and lists every character sent as a word gap
// that is not white space. Positions count Unicode characters (a character
// outside the Basic Multilingual Plane is one). Rewinds the source first.
// Throws what the source throws.
TUncodedReport ScanUncoded(TTextSource& text, const TMorseSound& Sound);

// "'é' (U+00E9)": the character as UTF-8 in quotes (a control character as
// "?") and its code point.
std::string DescribeCodePoint(char32_t ch);

}  // namespace zandrel
