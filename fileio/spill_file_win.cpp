/*
 * Holds bytes in a temporary file until CopyTo hands them to another stream. The constructor opens
 * the one handle that writing, reading back and closing share, and closing it deletes the file.
 * Writes and reads move that handle's single file position: CopyTo rewinds it to the start and,
 * once it has read everything, leaves it at the end, so later writes append.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/spill_file.h"
#include "fileio/temp_file.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

std::string Reason(DWORD err) {
  char* msg = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&msg), 0, nullptr);
  std::string text = n > 0 ? std::string(msg, n) : "error " + std::to_string(err);
  ::LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

HANDLE Handle(void* h) {
  return static_cast<HANDLE>(h);
}

}  // namespace

// A file in the temporary folder that Windows deletes when its last handle
// closes, the process's end included.
TSpillFile::TSpillFile() {
  const std::wstring dir = TempFolder().wstring();
  wchar_t name[MAX_PATH + 1];
  // GetTempFileNameW takes a folder of at most MAX_PATH - 14 characters.
  const bool fits = dir.size() <= MAX_PATH - 14;
  // No system call has failed here, so the error is set by hand for the throw below to report;
  // with MAX_PATH 260, a folder of 247 characters is the first refused.
  if (!fits) ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  if (!fits || ::GetTempFileNameW(dir.c_str(), L"zan", 0, name) == 0)
    throw EFCreateError("cannot create a temporary file: " + Reason(::GetLastError()));
  // GetTempFileNameW, given 0, has already created the empty file, so CREATE_ALWAYS opens over it
  // where CREATE_NEW would fail.
  const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved first, as DeleteFileW may change the last error.
    const DWORD err = ::GetLastError();
    ::DeleteFileW(name);
    throw EFCreateError("cannot create a temporary file: " + Reason(err));
  }
  FHandle = h;
}

TSpillFile::~TSpillFile() {
  ::CloseHandle(Handle(FHandle));
}

void TSpillFile::WriteBuffer(const void* data, std::size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // WriteFile counts in a DWORD: 2.5 GiB goes out as 1, 1 and 0.5 GiB when no write falls short.
    const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!::WriteFile(Handle(FHandle), p, ask, &done, nullptr) || done == 0)
      throw EWriteError("cannot write a temporary file: " + Reason(::GetLastError()));
    p += done;
    count -= done;
  }
}

void TSpillFile::CopyTo(TStream& out) {
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(Handle(FHandle), zero, nullptr, FILE_BEGIN))
    throw EWriteError("cannot read back a temporary file: " + Reason(::GetLastError()));
  std::vector<uint8_t> buf(std::size_t{1} << 20);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(Handle(FHandle), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
      throw EWriteError("cannot read back a temporary file: " + Reason(::GetLastError()));
    if (n == 0) return;
    out.WriteBuffer(buf.data(), n);
  }
}

}  // namespace zandrel
