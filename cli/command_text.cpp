/*
 * Passes a command's text through and checks it on the first full read: Read looks for visible
 * text and feeds the scanner, and the first empty read calls AtEnd, which refuses a blank text or
 * reports. Passes after that hand on the data alone.
 */
#include "cli/command_text.h"

#include "cli/morse_options.h"
#include "morse/errors.h"

namespace zandrel::cli {

TCommandText::TCommandText(const TTextArgs& args, const TMorseSound& Sound,
                           const TMorseOptions& Morse, const TTextUse& use)
    : FInner(OpenTextSource(args, use.TwoPasses)), FScanner(Sound), FMorse(Morse), FUse(use) {}

TCommandText::~TCommandText() = default;

void TCommandText::Check() {
  if (FDone) return;
  ForEachChunk(*this, [](std::u16string_view) {});
}

std::size_t TCommandText::Read(char16_t* buf, std::size_t cap) {
  const std::size_t n = FInner->Read(buf, cap);
  if (FDone) return n;
  if (n == 0) {
    AtEnd();
    return 0;
  }
  if (!FSawText)
    for (std::size_t i = 0; i < n; ++i)
      if (buf[i] > u' ') {
        FSawText = true;
        break;
      }
  // A Rewind before the first end would feed the scanner the same characters twice.
  if (FMorse.Strict || !FMorse.Quiet) FScanner.Feed(std::u16string_view(buf, n));
  return n;
}

void TCommandText::AtEnd() {
  FDone = true;
  if (!FSawText) {
    if (FUse.RefuseBlank) throw EZandrelError(BLANK_TEXT_MESSAGE);
    return;  // nothing to say about a blank text
  }
  if (!FUse.ReportLater) Report();
}

void TCommandText::Report() {
  if (!FDone || FReported || !FSawText) return;
  FReported = true;
  ReportUncoded(FScanner.Finish(), FMorse, FUse.NothingDone);
}

}  // namespace zandrel::cli
