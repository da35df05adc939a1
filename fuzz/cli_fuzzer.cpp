// Fuzzes zandrel-cli's command line: RunCli with arbitrary arguments never
// crashes, lets no exception escape and returns only a documented exit status
// (0, 1 or 2).
//
// The input is split at NUL bytes into arguments. So that a run cannot touch
// anything outside its scratch folder or wait on a device, arguments holding a
// "/" are dropped, the play and key commands are never reached (they would open
// the MIDI output or wait on a MIDI input) and standard input is empty. Files that export writes
// land in the scratch folder. Run with -close_fd_mask=3 to silence the program's output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

// The scratch folder, and the folder libFuzzer reads its corpus from: each run
// goes into the one and comes back to the other.
int gHome = -1;
int gScratch = -1;

void Setup() {
  if (gScratch >= 0) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zandrel-cli-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  gHome = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  gScratch = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int null = ::open("/dev/null", O_RDONLY);
  if (gHome < 0 || gScratch < 0 || null < 0) std::abort();
  ::dup2(null, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Setup();
  std::vector<std::string> args{"zandrel-cli"};
  std::string cur;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() > 40) return 0;
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    if (a.find('/') != std::string::npos) return 0;
    // CLI11 takes a unique prefix of a subcommand, too: keep all of them out.
    if (!a.empty() && std::string("play").rfind(a, 0) == 0 && &a != &args[0]) return 0;
    // key waits on a MIDI input until it is stopped.
    if (!a.empty() && std::string("key").rfind(a, 0) == 0 && &a != &args[0]) return 0;
    argv.push_back(a.c_str());
  }
  argv.push_back(nullptr);

  if (::fchdir(gScratch) != 0) std::abort();
  const int status = zandrel::cli::RunCli(static_cast<int>(args.size()), argv.data());
  if (::fchdir(gHome) != 0) std::abort();
  if (status != zandrel::cli::EXIT_STATUS_OK && status != zandrel::cli::EXIT_STATUS_FAILED &&
      status != zandrel::cli::EXIT_STATUS_USAGE) {
    std::fprintf(stderr, "cli_fuzzer: undocumented exit status %d\n", status);
    std::abort();
  }
  return 0;
}
