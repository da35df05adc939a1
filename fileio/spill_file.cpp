// POSIX implementation of the spill file (spill_file_win.cpp is the Windows one).
#include "fileio/spill_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/temp_file.h"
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

// The file has no name from the start (or loses it at once), so nothing is left
// behind.
TSpillFile::TSpillFile() {
  int err = 0;
  const int fd = OpenTempFile(&err);
  if (fd < 0) throw EFCreateError("cannot create a temporary file: " + Reason(err));
  FHandle = ::fdopen(fd, "w+b");
  if (FHandle == nullptr) {
    err = errno;
    ::close(fd);
    throw EFCreateError("cannot create a temporary file: " + Reason(err));
  }
}

TSpillFile::~TSpillFile() {
  std::fclose(File(FHandle));
}

void TSpillFile::WriteBuffer(const void* data, std::size_t count) {
  if (count > 0 && std::fwrite(data, 1, count, File(FHandle)) != count)
    throw EWriteError("cannot write a temporary file: " + Reason(errno));
}

void TSpillFile::CopyTo(TStream& out) {
  FILE* f = File(FHandle);
  if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
    throw EWriteError("cannot read back a temporary file: " + Reason(errno));
  std::vector<uint8_t> buf(std::size_t{1} << 20);
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n > 0) out.WriteBuffer(buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(f)) throw EWriteError("cannot read back a temporary file: " + Reason(errno));
      return;
    }
  }
}

}  // namespace zandrel
