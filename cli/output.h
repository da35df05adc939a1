// Standard output of the command line, checked: a full disk or a closed pipe
// is an error, never a silent loss.
#pragma once

#include <string_view>

namespace zandrel::cli {

// Writes bytes to standard output. Throws EWriteError when they do not all get there.
void WriteStdout(std::string_view bytes);

}  // namespace zandrel::cli
