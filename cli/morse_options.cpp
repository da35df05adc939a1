#include "cli/morse_options.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "cli/usage.h"
#include "midifile/morse_track.h"
#include "morse/extended_map.h"
#include "morse/gap_lengths.h"
#include "morse/uncoded.h"
#include "playback/player.h"

namespace zandrel::cli {

namespace {

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
  const TTickLengths ticks = ComputeTickLengths(Params);
  const int32_t dotMs = DotMs(Params.Sound.WPM);
  TTimingSum sum(ticks, dotMs, RoundGaps(Params.Sound, dotMs, 1000.0));
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(Params.Sound);
  TTextWalk walk(*morse, Params.Sound.Extended);
  ForEachChunk(text, [&](std::u16string_view chunk) { walk.Walk(chunk, sum); });
  walk.Finish(sum);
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
