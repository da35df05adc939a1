#include "cli/morse_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <limits>
#include <memory>

#include "cli/commands.h"
#include "midifile/morse_track.h"
#include "morse/morse_length.h"
#include "morse/uncoded.h"

namespace zandrel::cli {

namespace {

constexpr const char* PROGRAM = "zandrel-cli";

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void AddMorseOptions(CLI::App& cmd, TMorseOptions& o, bool withSpeed) {
  if (withSpeed) {
    cmd.add_option_function<std::string>(
           "-e,--farnsworth",
           [&o](const std::string& value) {
             int64_t v = 0;
             const bool digits =
                 !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
             if (digits && value.size() <= 10) v = std::stoll(value);
             if (!digits || value.size() > 10)
               throw CLI::ValidationError("--farnsworth", "'" + value + "' is not a whole number");
             if (v < 1 || v > std::numeric_limits<int32_t>::max())
               throw CLI::ValidationError("--farnsworth",
                                          value + " is out of range (1 to the speed of --wpm)");
             o.Farnsworth = static_cast<int32_t>(v);
           },
           "Effective (Farnsworth) speed in words per minute, 1 up to --wpm: characters keep "
           "the speed of --wpm, the gaps between characters and words stretch (default: none)")
        ->type_name("N");
  }
  cmd.add_flag("--extended", o.Extended,
               "More signs: = + x & _ $, accented letters, lower case of every alphabet, and "
               "prosigns in angle brackets such as <AR> <SK> sent as one sign");
  cmd.add_flag("--strict", o.Strict,
               "A character without a Morse code is an error (exit 1, nothing written or played)");
  cmd.add_flag("--quiet", o.Quiet, "No warnings about characters without a Morse code");
}

void CheckFarnsworth(const TMorseOptions& o, int32_t WPM) {
  if (o.Farnsworth > WPM)
    throw EUsageError("--farnsworth: " + std::to_string(o.Farnsworth) +
                      " is out of range (1 to the speed of --wpm, " + std::to_string(WPM) + ")");
}

void ApplyMorseOptions(const TMorseOptions& o, TMorseSound& Sound) {
  Sound.FarnsworthWPM = o.Farnsworth;
  Sound.Extended = o.Extended;
}

void ReportUncoded(TTextSource& text, const TMorseSound& Sound, const TMorseOptions& o,
                   std::string_view nothingDone) {
  if (o.Quiet && !o.Strict) return;  // nothing to say, nothing to refuse
  ReportUncoded(ScanUncoded(text, Sound), o, nothingDone);
}

void ReportUncoded(const TUncodedReport& report, const TMorseOptions& o,
                   std::string_view nothingDone) {
  if (o.Quiet && !o.Strict) return;
  if (o.Strict) {
    if (!report.Chars.empty()) {
      const TUncodedChar& c = report.Chars.front();
      std::string msg = "no Morse code for " + DescribeCodePoint(c.CodePoint) + ", " +
                        Plural(c.Count, "time", "times") + ", first at character " +
                        std::to_string(c.FirstAt);
      if (report.Chars.size() > 1)
        msg +=
            ", and for " + Plural(report.Chars.size() - 1, "other character", "other characters");
      throw EZandrelError(msg + "; " + std::string(nothingDone) + " (--strict)");
    }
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
