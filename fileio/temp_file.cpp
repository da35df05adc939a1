// POSIX implementation of temporary files (temp_file_win.cpp is the Windows one).
#include "fileio/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zandrel {

namespace fs = std::filesystem;

fs::path TempFolder() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return env;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

int OpenTempFile(int* err) {
  const fs::path dir = TempFolder();
#ifdef O_TMPFILE
  // O_TMPFILE takes the folder, not a name in it. Any failure here, such as a file system without
  // support for it, falls through to mkostemp, whose errno is the one reported.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // mkostemp fills in the X's in place, so tmpl then holds the name to unlink.
  std::string tmpl = (dir / "zandrel.XXXXXX").string();
  const int named = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (named < 0) {
    *err = errno;
    return -1;
  }
  ::unlink(tmpl.c_str());
  return named;
}

}  // namespace zandrel
