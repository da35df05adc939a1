// The text of a command, read the one way every command and every target
// reads it: from the TEXT words, a file or standard input through one chunked
// source, a blank text refused where the command refuses it, and characters
// without a code reported the one way (a warning each, or with --strict an
// error) at the end of the text, before anything is complete.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/text_input.h"
#include "morse/sound.h"
#include "morse/uncoded.h"
#include "text/text_source.h"

namespace zandrel::cli {

// The message for a text with nothing to code, as the window shows it.
inline constexpr const char* BLANK_TEXT_MESSAGE = "Write text to Morse coding.";

// How a command uses its text.
struct TTextUse {
  std::string_view NothingDone;  // what --strict leaves undone: "nothing written"
  bool RefuseBlank = true;       // a blank text is an error (BLANK_TEXT_MESSAGE)
  bool TwoPasses = false;        // read more than once: held in memory if it cannot go back
  bool ReportLater = false;      // the report waits for Report (a check of its own first)
};

// A command's text as a source. Reading it to its end the first time checks
// it: a blank text throws EZandrelError(BLANK_TEXT_MESSAGE) when refused, and
// the characters without a code are reported as ReportUncoded does (nothing
// for a blank text). Opening throws what OpenTextSource throws; reading throws
// what the source throws (EUtf8Error naming the byte offset, a failed read).
class TCommandText final : public TTextSource {
 public:
  TCommandText(const TTextArgs& args, const TMorseSound& Sound, const TMorseOptions& Morse,
               const TTextUse& use);
  ~TCommandText() override;
  TCommandText(const TCommandText&) = delete;
  TCommandText& operator=(const TCommandText&) = delete;

  // Reads the whole text once (a text that is walked later, after a check of
  // its own, or with nothing done before it is known good).
  void Check();
  // Reports the characters without a code now, when ReportLater kept the
  // report back at the end of the text; once.
  void Report();
  bool CanRewind() const override { return FInner->CanRewind(); }
  void Rewind() override { FInner->Rewind(); }
  std::size_t Read(char16_t* buf, std::size_t cap) override;

 private:
  void AtEnd();

  std::unique_ptr<TTextSource> FInner;
  TUncodedScanner FScanner;
  const TMorseOptions& FMorse;
  TTextUse FUse;
  bool FDone = false;     // the end was reached once: checked and reported
  bool FSawText = false;  // a code unit above U+0020 was read
  bool FReported = false;
};

}  // namespace zandrel::cli
