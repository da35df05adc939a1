// code: prints the Morse code of the text and, with --timing, how long its
// rhythm lasts.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command_text.h"
#include "cli/commands.h"
#include "cli/morse_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "morse/extended_map.h"
#include "morse/text_walk.h"

namespace zandrel::cli {

namespace {

struct TCodeArgs {
  TTextArgs Text;
  TSpeedOptions Speed;
  bool Timing = false;  // print the rhythm's length after the code
};

int RunCode(const TCodeArgs& a) {
  CheckTextArgs(a.Text);
  // Refused before the text is opened, so standard input is not waited for.
  if (a.Speed.Morse.Farnsworth > 0 && !a.Timing)
    throw EUsageError(
        "--farnsworth: the effective speed changes only the length of the rhythm, not the code: "
        "give --timing to print it");
  // No MIDI file is made: the parameters serve the code map and, with --timing, DescribeTiming,
  // which needs the PPQ and BPM too.
  TMidiFileParams params;
  params.Sound.WPM = a.Speed.WPM;
  params.PPQ = a.Speed.PPQ;
  params.BPM = a.Speed.BPM;
  CheckFarnsworth(a.Speed.Morse, a.Speed.WPM);
  ApplyMorseOptions(a.Speed.Morse, params.Sound);
  // Checked whole before a token is printed, so that --strict prints nothing.
  TCommandText text(a.Text, params.Sound, a.Speed.Morse, {"nothing printed", false, true});
  text.Check();
  const std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(params.Sound);
  TTextWalk walk(*morse, params.Sound.Extended);
  std::string out;
  TSignCodePrinter printer(out);
  ForEachChunk(text, [&](std::u16string_view chunk) {
    walk.Walk(chunk, printer);
    // Written out in pieces of about 1 MiB (1048576 bytes), so a long text does not pile up in
    // memory. The printer appends to this same string, so it is cleared and not replaced.
    if (out.size() >= (1 << 20)) {
      WriteStdout(out);
      out.clear();
    }
  });
  // Finish may still write through the printer, so it comes after the last chunk and before the
  // line break.
  walk.Finish(printer);
  out += '\n';
  if (a.Timing) out += DescribeTiming(text, params);
  WriteStdout(out);
  return EXIT_STATUS_OK;
}

}  // namespace

void AddCodeCommand(TCommands& commands) {
  // Parsing fills these fields after this function has returned; the copy of the pointer in the
  // run closure keeps them alive until then.
  auto a = std::make_shared<TCodeArgs>();
  CLI::App& cmd =
      commands.Add("code", "Print the Morse code of the text", [a] { return RunCode(*a); });
  AddTextOptions(cmd, a->Text);
  cmd.add_flag("--timing", a->Timing,
               "After the code, print how long the rhythm lasts in a file and in playback "
               "(at --wpm, --farnsworth, --ppq and --bpm)");
  AddSpeedOptions(cmd, a->Speed, true);
}

}  // namespace zandrel::cli
