#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "cli/usage.h"

#ifndef ZANDREL_VERSION
#define ZANDREL_VERSION "unknown"
#endif

namespace zandrel::cli {

namespace {

constexpr const char* EXIT_STATUS_HELP = "Exit status: 0 success, 1 failure, 2 usage error.";

// One line for stderr: line breaks inside a message become spaces.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The help shows each option with the name of its value only: the values an
// option takes and its default are in its description, and a positional shows
// its name alone.
class THelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_positional() || opt->get_type_size() == 0) return "";
    std::string type = opt->get_type_name();
    type = type.substr(0, type.find(':'));  // without the checks' own notes
    return type.empty() ? "" : " " + type;
  }
  std::string make_option_usage(const CLI::Option* opt) const override {
    // TEXT... in the usage line, without the parser's marks.
    std::string name = opt->get_name();
    if (opt->get_expected_max() > 1) name += "...";
    return opt->get_required() ? name : "[" + name + "]";
  }
};

}  // namespace

CLI::App& TCommands::Add(const std::string& name, const std::string& description,
                         std::function<int()> run) {
  CLI::App* cmd = FApp.add_subcommand(name, description);
  cmd->group("Commands");
  cmd->footer(EXIT_STATUS_HELP);
  FCommands.emplace_back(cmd, std::move(run));
  return *cmd;
}

int TCommands::RunGiven() const {
  for (const auto& [cmd, run] : FCommands)
    if (cmd->parsed()) return run();
  std::string names;
  for (std::size_t i = 0; i < FCommands.size(); ++i) {
    if (i > 0) names += i + 1 == FCommands.size() ? " or " : ", ";
    names += FCommands[i].first->get_name();
  }
  throw EUsageError("a command is required: " + names);
}

int RunCli(int argc, const char* const* argv) {
#ifdef _WIN32
  // MIDI files and texts pass through as bytes, without CR LF translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  CLI::App app{
      "Zandrel turns text into International Morse code and renders it as MIDI or audio, and "
      "reads Morse MIDI files back to text.",
      PROGRAM};
  auto formatter = std::make_shared<THelpFormatter>();
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("SUBCOMMANDS", "COMMANDS");
  app.formatter(formatter);
  app.set_version_flag("--version", std::string(PROGRAM) + " " + ZANDREL_VERSION);
  app.require_subcommand(0, 1);
  // "/path" is a file, never an option, on Windows too (CLI11 would read it as
  // a Windows-style "/option" there).
  app.allow_windows_style_options(false);
  app.footer(std::string("Run '") + PROGRAM + " COMMAND --help' for the options of a command.\n" +
             EXIT_STATUS_HELP);

  TCommands commands(app);
  for (const auto add : COMMANDS) add(commands);

  try {
    try {
      app.parse(argc, argv);
      return commands.RunGiven();
    } catch (const CLI::Success& e) {
      return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
      throw EUsageError(e.what());
    }
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", PROGRAM, OneLine(e.what()).c_str(),
                 PROGRAM);
    return EXIT_STATUS_USAGE;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
    return EXIT_STATUS_FAILED;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, OneLine(e.what()).c_str());
    return EXIT_STATUS_FAILED;
  }
}

}  // namespace zandrel::cli
