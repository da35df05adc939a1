// The bottom of the command line: the program's name in its messages, its
// exit statuses and the usage error. Everything else in cli/ stands on this.
#pragma once

#include "morse/errors.h"

namespace zandrel::cli {

// The name every message of the command line begins with.
inline constexpr const char* PROGRAM = "zandrel-cli";

// Exit statuses of zandrel-cli.
inline constexpr int EXIT_STATUS_OK = 0;
inline constexpr int EXIT_STATUS_FAILED = 1;  // any failure that is not a usage error
inline constexpr int EXIT_STATUS_USAGE = 2;   // unknown option, value out of range, missing -o

// A command line that cannot be carried out as given (exit status 2).
class EUsageError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

}  // namespace zandrel::cli
