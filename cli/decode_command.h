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
  double PitchHz = 0;       // audio: the pitch, a hint; 0: found
  double Wpm = 0;           // audio: the speed, a hint; 0: found
  std::string Output;       // audio: the rhythm heard as a MIDI file; empty: none
};

// Adds FILE, --extended and, for audio, --pitch, --wpm and -o to the decode command.
void AddDecodeOptions(CLI::App& cmd, TDecodeArgs& args);

// Prints the decoded text and a line ending; returns the exit status. Throws
// EZandrelError for a file that is not a Standard MIDI File, has no notes or
// whose rhythm is not Morse; an audio file (told by its first bytes) is
// decoded by the audio module, and throws when it is broken or holds no Morse.
int RunDecodeCommand(const TDecodeArgs& args);

}  // namespace zandrel::cli
