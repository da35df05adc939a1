// selftest: the Morse table's self-test, as the window runs it.
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "morse/self_test.h"

namespace zandrel::cli {

namespace {

// Prints the self-test's message; 0 when all pairs match.
int RunSelfTest() {
  const TSelfTestReport report = RunMorseSelfTest();
  std::string text;
  for (const char c : report.Text)
    if (c != '\r') text += c;  // the report's lines end in CR LF; print them with LF
  if (text.empty() || text.back() != '\n') text += '\n';
  WriteStdout(text);
  return report.Ok ? EXIT_STATUS_OK : EXIT_STATUS_FAILED;
}

}  // namespace

void AddSelfTestCommand(TCommands& commands) {
  commands.Add("selftest", "Run the Morse table self-test", [] { return RunSelfTest(); });
}

}  // namespace zandrel::cli
