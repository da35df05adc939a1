// The commands of zandrel-cli and the one entry that runs them.
//
// Each command lives in a file of its own (cli/NAME_command.cpp) with one
// function that adds it: its subcommand, its options and what it runs. A new
// command is that file, its line in COMMANDS below and its source in
// cli/CMakeLists.txt.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cli/usage.h"

namespace CLI {
class App;
}

namespace zandrel::cli {

// The commands as they are added to the parser: each with what it runs when
// it is the one given.
class TCommands {
 public:
  explicit TCommands(CLI::App& app) : FApp(app) {}
  // Adds a command; run returns its exit status and throws what fails. The
  // objects its options write to must live as long as run (capture them).
  CLI::App& Add(const std::string& name, const std::string& description, std::function<int()> run);
  // Runs the command that was given; EUsageError when none was.
  int RunGiven() const;

 private:
  CLI::App& FApp;
  std::vector<std::pair<CLI::App*, std::function<int()>>> FCommands;
};

void AddExportCommand(TCommands& commands);
void AddPlayCommand(TCommands& commands);
void AddCodeCommand(TCommands& commands);
void AddDecodeCommand(TCommands& commands);
void AddSelfTestCommand(TCommands& commands);
void AddNoteNameCommand(TCommands& commands);
void AddKeyCommand(TCommands& commands);

// Every command, in the order the help lists them.
inline constexpr std::array COMMANDS = {
    &AddExportCommand,   &AddPlayCommand,     &AddCodeCommand, &AddDecodeCommand,
    &AddSelfTestCommand, &AddNoteNameCommand, &AddKeyCommand,
};

// Runs zandrel-cli with its arguments; returns the exit status. Output goes to
// standard output, messages to standard error.
int RunCli(int argc, const char* const* argv);

}  // namespace zandrel::cli
