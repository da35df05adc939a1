// The options of the command line that shape the Morse itself: effective
// speed, the extended table, what to do about characters without a code; and
// the helpers of code --timing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morse/sound.h"
#include "morse/text_source.h"
#include "morse/text_walk.h"
#include "morse/uncoded.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

struct TMorseOptions {
  int32_t Farnsworth = 0;  // --farnsworth / -e; 0: not given
  bool Extended = false;   // --extended
  bool Strict = false;     // --strict
  bool Quiet = false;      // --quiet
};

// Adds --extended, --strict, --quiet and, when withSpeed, -e/--farnsworth.
void AddMorseOptions(CLI::App& cmd, TMorseOptions& o, bool withSpeed);

// Checks --farnsworth against the character speed: 1 to WPM, else EUsageError.
void CheckFarnsworth(const TMorseOptions& o, int32_t WPM);

// Sets the sound's effective speed and table from the options.
void ApplyMorseOptions(const TMorseOptions& o, TMorseSound& Sound);

// Scans the text for characters without a code. Each distinct one is a warning
// on stderr ("zandrel-cli: warning: no Morse code for 'é' (U+00E9), 2 times,
// first at character 3; sent as a word gap", or in a text of several lines
// "first at line 3, column 7"), and a text without a single sign
// that has a code says so; --quiet silences both. With --strict either is an
// error instead (EZandrelError naming the first character and `what` happens:
// "nothing written"), raised before anything is written or played.
void ReportUncoded(TTextSource& text, const TMorseSound& Sound, const TMorseOptions& o,
                   std::string_view nothingDone);
// The same for a scan already made.
void ReportUncoded(const TUncodedReport& report, const TMorseOptions& o,
                   std::string_view nothingDone);

// A text source that scans what passes through it for characters without a
// code, and at the end of the text (the first time it is reached) reports them
// as ReportUncoded does, or throws with --strict: an export that reads its text
// once warns, or refuses, before its file is complete.
class TUncodedReportingSource final : public TTextSource {
 public:
  TUncodedReportingSource(TTextSource& inner, const TMorseSound& Sound, const TMorseOptions& o,
                          std::string_view nothingDone)
      : FInner(inner), FScanner(Sound), FOptions(o), FNothingDone(nothingDone) {}
  bool CanRewind() const override { return FInner.CanRewind(); }
  void Rewind() override { FInner.Rewind(); }
  std::size_t Read(char16_t* buf, std::size_t cap) override {
    const std::size_t n = FInner.Read(buf, cap);
    if (FDone) return n;
    if (n > 0) {
      FScanner.Feed(std::u16string_view(buf, n));
    } else {
      FDone = true;
      ReportUncoded(FScanner.Finish(), FOptions, FNothingDone);
    }
    return n;
  }

 private:
  TTextSource& FInner;
  TUncodedScanner FScanner;
  const TMorseOptions& FOptions;
  std::string_view FNothingDone;
  bool FDone = false;
};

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
