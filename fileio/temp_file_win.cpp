// Windows implementation of temporary files (temp_file.cpp is the POSIX one).
#include <cstdlib>
#include <system_error>

#include "fileio/temp_file.h"

namespace zandrel {

namespace fs = std::filesystem;

fs::path TempFolder() {
  if (const wchar_t* env = ::_wgetenv(L"TMPDIR"); env != nullptr && *env != L'\0') return env;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path(L".") : dir;
}

}  // namespace zandrel
