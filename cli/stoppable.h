// Work that a user may stop: Ctrl-C (SIGINT) or SIGTERM becomes a stop
// request, so that a playback ends cleanly (the sounding note's note off, the
// output closed) and the command returns the shell's status for the signal.
#pragma once

#include <functional>
#include <stop_token>

namespace zandrel::cli {

// Runs work with SIGINT and SIGTERM (Ctrl-C on Windows) turned into a stop
// request on its token; returns the signal that asked for the stop, 0 if none.
int RunStoppable(const std::function<void(std::stop_token)>& work);

}  // namespace zandrel::cli
