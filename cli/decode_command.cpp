#include "cli/decode_command.h"

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zandrel::cli {

void AddDecodeOptions(CLI::App& cmd, TDecodeArgs& args) {
  cmd.add_option("FILE", args.Input, "The MIDI file (- or nothing: standard input)")
      ->type_name("FILE|-");
  cmd.add_flag("--extended", args.Extended,
               "Decode with the extended table (more signs and accented letters)");
}

int RunDecodeCommand(const TDecodeArgs&) { throw EZandrelError("decode: not built yet"); }

}  // namespace zandrel::cli
