/*
 * Writes straight to descriptor 1, bypassing stdio's buffer, through TFdStream's checked writes.
 */
#include "cli/output.h"

#include "fileio/byte_stream.h"

namespace zandrel::cli {

void WriteStdout(std::string_view bytes) {
  TFdStream out(1, "standard output");
  out.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace zandrel::cli
