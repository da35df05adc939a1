#include "morse/sound.h"

#include "morse/text_walk.h"

namespace zandrel {

TMorseSeconds MorseSeconds(const TMorseSound& Sound) {
  const double dot = DotMilliseconds(Sound.WPM) / 1000.0;
  TMorseSeconds s;
  s.Dot = dot * DOT_UNITS;
  s.Dash = dot * DASH_UNITS;
  s.Intra = dot * INTRA_UNITS;
  s.InterChar = dot * INTER_CHAR_UNITS;
  s.InterWord = dot * INTER_WORD_UNITS;
  return s;
}

}  // namespace zandrel
