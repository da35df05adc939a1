/*
 * Turns what a scan found about characters without a code into stderr warnings or a single
 * exception, and turns a measured rhythm into printable lines. The two public functions share no
 * state: one works on a finished report, the other has the text measured first and then only
 * converts and formats.
 */
#include "cli/morse_options.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "cli/usage.h"
#include "midifile/morse_track.h"
#include "morse/morse_length.h"
#include "morse/uncoded.h"

namespace zandrel::cli {

namespace {

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void ReportUncoded(const TUncodedReport& report, const TMorseOptions& o,
                   std::string_view nothingDone) {
  // Strict outranks quiet: with both set the function goes on and can still throw.
  if (o.Quiet && !o.Strict) return;
  if (o.Strict) {
    if (!report.Chars.empty()) {
      const TUncodedChar& c = report.Chars.front();
      std::string msg = "no Morse code for " + DescribeCodePoint(c.CodePoint) + ", " +
                        Plural(c.Count, "time", "times") + ", first at character " +
                        std::to_string(c.FirstAt);
      // Only the first character is described. With three distinct ones the message ends "and for
      // 2 other characters".
      if (report.Chars.size() > 1)
        msg +=
            ", and for " + Plural(report.Chars.size() - 1, "other character", "other characters");
      throw EZandrelError(msg + "; " + std::string(nothingDone) + " (--strict)");
    }
    // Reached only with an empty Chars: a text can lack coded signs without holding an uncoded
    // character, so this case needs its own refusal.
    if (report.Signs == 0)
      throw EZandrelError("no character of the text has a Morse code; " + std::string(nothingDone) +
                          " (--strict)");
    return;
  }
  for (const TUncodedChar& c : report.Chars)
    std::fprintf(stderr,
                 "%s: warning: no Morse code for %s, %s, first at character %llu; sent as a word "
                 "gap\n",
                 PROGRAM, DescribeCodePoint(c.CodePoint).c_str(),
                 Plural(c.Count, "time", "times").c_str(),
                 static_cast<unsigned long long>(c.FirstAt));
  if (report.Signs == 0)
    std::fprintf(stderr, "%s: warning: no character of the text has a Morse code: only silence\n",
                 PROGRAM);
}

std::string DescribeTiming(TTextSource& text, const TMidiFileParams& Params) {
  const TMorseLength length = MeasureMorse(text, Params, DEFAULT_SAMPLE_RATE);
  // Ticks over PPQ are quarter notes, and each lasts 60 / BPM seconds: 960 ticks at 480 PPQ and
  // 120 BPM make 1 s. The casts come before the arithmetic, so nothing is cut to whole numbers.
  const double seconds = static_cast<double>(length.Ticks) * 60.0 /
                         (static_cast<double>(Params.PPQ) * static_cast<double>(Params.BPM));
  char line[384];
  std::snprintf(line, sizeof line,
                "length in a file: %lld ticks, %.3f s (%d ticks per quarter note, %d beats per "
                "minute)\nlength in playback: %lld ms\nlength in audio: %lld samples, %.3f s (%d "
                "samples per second)\n",
                static_cast<long long>(length.Ticks), seconds, Params.PPQ, Params.BPM,
                static_cast<long long>(length.Ms), static_cast<long long>(length.Samples),
                static_cast<double>(length.Samples) / DEFAULT_SAMPLE_RATE, DEFAULT_SAMPLE_RATE);
  return line;
}

}  // namespace zandrel::cli
