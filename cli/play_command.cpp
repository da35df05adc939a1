#include "cli/play_command.h"

#include <cstdio>

namespace zandrel::cli {

int RunPlayCommand(const TPlayRequest& /*request*/) {
  std::fputs("zandrel-cli: play is not available in this version: live playback is not built yet\n",
             stderr);
  return 1;
}

}  // namespace zandrel::cli
