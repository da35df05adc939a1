// zandrel-cli: Zandrel from scripts and on machines without a display.
#include "cli/commands.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

// Windows hands main its arguments in the ANSI code page; take them from the
// wide command line instead, as UTF-8, like every other text of the program.
int main() {
  int argc = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (wargv == nullptr) {
    // Every failure says why, this one too.
    std::fputs("zandrel-cli: cannot read the command line\n", stderr);
    return zandrel::cli::EXIT_STATUS_FAILED;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, a.data(), n, nullptr, nullptr);
    a.resize(a.size() - 1);  // the terminating NUL
    args.push_back(std::move(a));
  }
  ::LocalFree(wargv);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // Texts and messages go out as UTF-8: have a console show them so, for this
  // run only (no console, as in a pipe: nothing to change).
  const UINT consoleCp = ::GetConsoleOutputCP();
  if (consoleCp != 0) ::SetConsoleOutputCP(CP_UTF8);
  const int status = zandrel::cli::RunCli(argc, argv.data());
  if (consoleCp != 0) ::SetConsoleOutputCP(consoleCp);
  return status;
}
#else
int main(int argc, char** argv) {
  return zandrel::cli::RunCli(argc, argv);
}
#endif
