/*
 * Bytes written here gather in a temporary file until CopyTo replays them, from the first one,
 * into another stream. Failed stdio calls that are checked become exceptions carrying the errno
 * text.
 */
#include "midifile/spill_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "morse/errors.h"

namespace zandrel {

namespace {

std::string Reason(int err) {
  return std::generic_category().message(err);
}

FILE* File(void* handle) {
  return static_cast<FILE*>(handle);
}

}  // namespace

// tmpfile() makes the file and unlinks it at once, so nothing is left behind.
TSpillFile::TSpillFile() : FHandle(std::tmpfile()) {
  if (FHandle == nullptr)
    throw EFCreateError("cannot create a temporary file: " + Reason(errno));
}

TSpillFile::~TSpillFile() {
  // The constructor throws on a null handle, so this destructor runs only with an open file.
  std::fclose(File(FHandle));
}

void TSpillFile::WriteBuffer(const void* data, std::size_t count) {
  if (count > 0 && std::fwrite(data, 1, count, File(FHandle)) != count)
    throw EWriteError("cannot write a temporary file: " + Reason(errno));
}

void TSpillFile::CopyTo(TStream& out) {
  FILE* f = File(FHandle);
  // C requires a flush or seek between writing and reading one stream; the flush also brings out
  // write errors still hidden by buffering.
  if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
    throw EWriteError("cannot read back a temporary file: " + Reason(errno));
  std::vector<uint8_t> buf(std::size_t{1} << 20);
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n > 0) out.WriteBuffer(buf.data(), n);
    // A short read means end or error. Exactly 1 MiB of data takes a second, empty read to end the
    // loop.
    if (n < buf.size()) {
      if (std::ferror(f)) throw EWriteError("cannot read back a temporary file: " + Reason(errno));
      return;
    }
  }
}

}  // namespace zandrel
