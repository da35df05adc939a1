// note-name: the name the window shows for a MIDI note number.
#include <CLI/CLI.hpp>
#include <limits>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "morse/note_name.h"

namespace zandrel::cli {

namespace {

// Prints the note name of any integer.
int RunNoteName(const std::string& number) {
  const auto v = ReadWholeNumber(number);
  if (!v) throw EUsageError("note-name: '" + number + "' is not an integer");
  // One beyond 32 bits is as invalid a note as 128.
  const int32_t note =
      (*v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
          ? static_cast<int32_t>(*v)
          : -1;
  WriteStdout(GetNoteName(note) + "\n");
  return EXIT_STATUS_OK;
}

}  // namespace

void AddNoteNameCommand(TCommands& commands) {
  auto number = std::make_shared<std::string>();
  CLI::App& cmd = commands.Add("note-name", "Print the note name of MIDI note N (\"F 5\" for 77)",
                               [number] { return RunNoteName(*number); });
  cmd.add_option("N", *number, "The MIDI note number (any integer)")->required();
}

}  // namespace zandrel::cli
