// What the command line says about the Morse of a text: characters without a
// code (warnings, or refusal with --strict), the code as tokens, and the
// length of the rhythm for code --timing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "morse/sound.h"
#include "morse/text_walk.h"
#include "morse/uncoded.h"
#include "text/text_source.h"

namespace zandrel::cli {

// Reports the characters without a code that a scan found. Each distinct one
// is a warning on stderr ("zandrel-cli: warning: no Morse code for 'é' (U+00E9),
// 2 times, first at character 3; sent as a word gap"), and a text without a
// single sign that has a code says so; --quiet silences both. With --strict
// either is an error instead (EZandrelError naming the first character and
// what is not done: "nothing written"). Every command reports through
// TCommandText, which calls this before anything is written or played.
void ReportUncoded(const TUncodedReport& report, const TMorseOptions& o,
                   std::string_view nothingDone);

// Writes the Morse code of a text as tokens separated by one space, as the
// walk sends it: a sign's code (a prosign is one token), or "/" for a space or
// a code unit without a code.
class TSignCodePrinter {
 public:
  explicit TSignCodePrinter(std::string& out) : FOut(out) {}
  void Tone(int32_t) {}
  void Silence(int32_t) {}
  void Character(std::string_view code) { Token(code); }
  void Uncoded(char16_t) { Token("/"); }

 private:
  void Token(std::string_view t) {
    if (!FFirst) FOut += ' ';
    FFirst = false;
    FOut += t;
  }
  std::string& FOut;
  bool FFirst = true;
};

// The length of a text's rhythm: in ticks of a file made with Params, and in
// the milliseconds of playback at the same speeds, as two lines of text.
// Throws what the tick arithmetic throws.
std::string DescribeTiming(TTextSource& text, const TMidiFileParams& Params);

}  // namespace zandrel::cli
