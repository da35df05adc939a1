// The decode command: the text of a Morse MIDI file.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace zandrel::cli {

struct TDecodeArgs {
  std::string Input = "-";  // a path, or "-" for standard input
  bool Extended = false;    // decode with the extended table
};

// Adds FILE and --extended to the decode command.
void AddDecodeOptions(CLI::App& cmd, TDecodeArgs& args);

// Prints the decoded text and a line ending; returns the exit status. Throws
// EZandrelError for a file that is not a Standard MIDI File, has no notes or
// whose rhythm is not Morse.
int RunDecodeCommand(const TDecodeArgs& args);

}  // namespace zandrel::cli
