#include "morse/sound.h"

#include "morse/text_walk.h"

namespace zandrel {

bool HasFarnsworth(const TMorseSound& Sound) {
  if (HasGrid(Sound.Grid))
    return Sound.FarnsworthWPM >= 1 &&
           static_cast<double>(Sound.FarnsworthWPM) < GridWPM(Sound.Grid);
  const int32_t wpm = Sound.WPM < 1 ? 1 : Sound.WPM;
  return Sound.FarnsworthWPM >= 1 && Sound.FarnsworthWPM < wpm;
}

TMorseSeconds MorseSeconds(const TMorseSound& Sound) {
  if (HasGrid(Sound.Grid)) {
    const double dot = GridSeconds(Sound.Grid);
    const TGridGaps gaps = GridGapDots(Sound.Grid, Sound.FarnsworthWPM);
    return {dot * DOT_UNITS, dot * DASH_UNITS, dot * INTRA_UNITS, dot * gaps.InterCharDots,
            dot * gaps.InterWordDots};
  }
  const double dot = DotMilliseconds(Sound.WPM) / 1000.0;
  TMorseSeconds s;
  s.Dot = dot * DOT_UNITS;
  s.Dash = dot * DASH_UNITS;
  s.Intra = dot * INTRA_UNITS;
  s.InterChar = dot * INTER_CHAR_UNITS;
  s.InterWord = dot * INTER_WORD_UNITS;
  if (HasFarnsworth(Sound)) {
    // A standard word (PARIS) is 31 units of characters and 19 of gaps. At the
    // effective speed s the word lasts 60 / s seconds; the characters keep the
    // character speed c and the time added, ta, goes to the 19 gap units:
    // 3/19 of it to a character gap, 7/19 to a word gap.
    const double c = static_cast<double>(Sound.WPM);
    const double e = static_cast<double>(Sound.FarnsworthWPM);
    const double ta = (60.0 * c - 37.2 * e) / (e * c);
    s.InterChar = 3.0 * ta / 19.0;
    s.InterWord = 7.0 * ta / 19.0;
  }
  return s;
}

}  // namespace zandrel
