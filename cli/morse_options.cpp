#include "cli/morse_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "cli/commands.h"
#include "midifile/morse_track.h"
#include "morse/extended_map.h"
#include "morse/gap_lengths.h"
#include "morse/uncoded.h"
#include "playback/player.h"

namespace zandrel::cli {

namespace {

constexpr const char* PROGRAM = "zandrel-cli";

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a character first stands: "line 3, column 7" in a text of several
// lines, "character 12" in a text of one.
std::string Where(const TUncodedChar& c, bool multiLine) {
  if (multiLine) return "line " + std::to_string(c.Line) + ", column " + std::to_string(c.Column);
  return "character " + std::to_string(c.FirstAt);
}

// Adds up a rhythm in two units at once: ticks of a file and milliseconds of
// playback, each from its own rounded lengths.
class TTimingSum {
 public:
  TTimingSum(const TTickLengths& t, int32_t dotMs, const TGapLengths& msGaps)
      : FDotTicks(t.dotTicks),
        FSilenceTicks(SilenceTable(t.dotTicks, {t.interCharTicks, t.interWordTicks})),
        FDotMs(dotMs),
        FSilenceMs(SilenceTable(dotMs, msGaps)) {}

  void Tone(int32_t units) {
    Ticks += int64_t{units} * FDotTicks;
    Ms += int64_t{units} * FDotMs;
  }
  void Silence(int32_t units) {
    Ticks += FSilenceTicks[static_cast<std::size_t>(units)];
    Ms += FSilenceMs[static_cast<std::size_t>(units)];
  }

  int64_t Ticks = 0;
  int64_t Ms = 0;

 private:
  int32_t FDotTicks;
  std::array<int32_t, 8> FSilenceTicks;
  int32_t FDotMs;
  std::array<int32_t, 8> FSilenceMs;
};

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
                        Plural(c.Count, "time", "times") + ", first at " +
                        Where(c, report.MultiLine);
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
    std::fprintf(stderr, "%s: warning: no Morse code for %s, %s, first at %s; sent as a word gap\n",
                 PROGRAM, DescribeCodePoint(c.CodePoint).c_str(),
                 Plural(c.Count, "time", "times").c_str(), Where(c, report.MultiLine).c_str());
  if (report.Signs == 0)
    std::fprintf(stderr, "%s: warning: no character of the text has a Morse code: only silence\n",
                 PROGRAM);
}

std::string DescribeTiming(TTextSource& text, const TMidiFileParams& Params) {
  const TTickLengths ticks = ComputeTickLengths(Params);
  // Playback counts whole milliseconds, or on a grid whole dots of the note
  // value at the tempo.
  TGrid grid = Params.Sound.Grid;
  grid.BPM = Params.BPM;
  const bool onGrid = HasGrid(grid);
  const int32_t dotMs = onGrid ? 1 : DotMs(Params.Sound.WPM);
  TGapLengths msGaps;
  if (onGrid) {
    const TGridGaps g = GridGapDots(grid, Params.Sound.FarnsworthWPM);
    msGaps = {g.InterCharDots, g.InterWordDots};
  } else {
    msGaps = RoundGaps(Params.Sound, dotMs, 1000.0);
  }
  TTimingSum sum(ticks, dotMs, msGaps);
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(Params.Sound);
  TTextWalk walk(*morse, Params.Sound.Extended);
  std::u16string chunk(1 << 14, u'\0');
  text.Rewind();
  for (;;) {
    const std::size_t n = text.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    walk.Walk(std::u16string_view(chunk.data(), n), sum);
  }
  walk.Finish(sum);
  if (onGrid) sum.Ms = std::llround(static_cast<double>(sum.Ms) * GridSeconds(grid) * 1000.0);
  const double seconds = static_cast<double>(sum.Ticks) * 60.0 /
                         (static_cast<double>(Params.PPQ) * static_cast<double>(Params.BPM));
  char line[256];
  std::snprintf(line, sizeof line,
                "length in a file: %lld ticks, %.3f s (%d ticks per quarter note, %d beats per "
                "minute)\nlength in playback: %lld ms\n",
                static_cast<long long>(sum.Ticks), seconds, Params.PPQ, Params.BPM,
                static_cast<long long>(sum.Ms));
  return line;
}

}  // namespace zandrel::cli
