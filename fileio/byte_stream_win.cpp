// Windows implementation of the byte streams: wide-character paths throughout,
// the temporary file beside the target, FlushFileBuffers, and MoveFileExW with
// replace-existing and write-through for the atomic replace.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "fileio/byte_stream.h"
#include "morse/errors.h"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

// A path as UTF-8 for messages (path::string() would go through the ANSI code
// page and fail on characters it lacks).
std::string PathText(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string Utf8(const wchar_t* w, int len) {
  if (len <= 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, len, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for a Windows error code, in UTF-8, without the trailing
// full stop and line break ("Access is denied").
std::string Reason(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    DWORD len = n;
    while (len > 0 && (buf[len - 1] == L'\r' || buf[len - 1] == L'\n' || buf[len - 1] == L' ' ||
                       buf[len - 1] == L'.'))
      --len;
    text = Utf8(buf, static_cast<int>(len));
  }
  if (buf != nullptr) ::LocalFree(buf);
  if (text.empty()) text = "system error " + std::to_string(err);
  return text;
}

// Writes all count bytes at offset, in pieces a DWORD can count. Returns 0 or
// the error code of the failure.
DWORD WriteAllAt(HANDLE h, uint64_t offset, const uint8_t* p, std::size_t count) {
  while (count > 0) {
    const DWORD piece = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(h, p, piece, &written, &at)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    offset += written;
    count -= written;
  }
  return 0;
}

// A name for the temporary file beside the target that no other writer picks.
std::wstring TempName(const fs::path& target, unsigned attempt) {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ ::GetCurrentProcessId() ^
                                          ::GetTickCount64()};
  wchar_t suffix[40];
  swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%08lx%04x.tmp",
           static_cast<unsigned long>(rng() & 0xFFFFFFFFu), attempt & 0xFFFFu);
  return L"." + target.filename().wstring() + suffix;
}

}  // namespace

void TFdStream::WriteBuffer(const void* data, std::size_t count) {
  // A MIDI file is bytes: the C run-time's text mode would turn every 0A into 0D 0A.
  ::_setmode(FFd, _O_BINARY);
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    const unsigned piece = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
    const int n = ::_write(FFd, p, piece);
    if (n < 0) {
      const int err = errno;
      throw EWriteError("cannot write to " + FName + ": " + std::generic_category().message(err));
    }
    if (n == 0) throw EWriteError("cannot write to " + FName + ": nothing was written");
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

TAtomicFileStream::TAtomicFileStream(const fs::path& target) : FTarget(target), FShown(target) {
  std::error_code ec;
  // A link stays a link: the file it points to is what gets replaced.
  if (fs::is_symlink(fs::symlink_status(FTarget, ec))) {
    const fs::path resolved = fs::weakly_canonical(FTarget, ec);
    if (!ec) FTarget = resolved;
  }
  const fs::file_status st = fs::status(FTarget, ec);
  if (fs::is_directory(st) || FTarget.filename().empty())
    throw EFCreateError("cannot create '" + PathText(FShown) + "': it is a folder");
  // A device or a pipe is never renamed over: it is refused, untouched.
  if (fs::exists(st) && !fs::is_regular_file(st))
    throw EFCreateError("cannot create '" + PathText(FShown) +
                        "': not a regular file (a device, pipe or socket is never replaced)");

  // A read-only file is not replaced: Windows refuses the rename over it anyway,
  // but saying so before anything is written is clearer (and Wine would allow it).
  const DWORD attrs = ::GetFileAttributesW(FTarget.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0)
    throw EFCreateError("cannot create '" + PathText(FShown) + "': " + Reason(ERROR_ACCESS_DENIED));

  fs::path dir = FTarget.parent_path();
  if (dir.empty()) dir = L".";
  DWORD err = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const fs::path temp = dir / TempName(FTarget, attempt);
    // CREATE_NEW: never open a file someone else made; no sharing while it is written.
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FHandle = h;
      FTemp = temp;
      return;
    }
    err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  throw EFCreateError("cannot create '" + PathText(FShown) + "': " + Reason(err));
}

TAtomicFileStream::~TAtomicFileStream() {
  if (!FCommitted) Discard();
}

void TAtomicFileStream::Discard() noexcept {
  if (FHandle != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(FHandle));
    FHandle = nullptr;
  }
  if (!FTemp.empty()) ::DeleteFileW(FTemp.c_str());
}

namespace {

// Whether a failed rename may succeed a moment later: another process (an
// antivirus or indexer scanning the new file, the search service, Wine's
// server) holds the temporary file or the target open for a moment. A
// read-only target or a folder never comes free.
bool MayComeFree(DWORD err, const fs::path& target) {
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return true;
  if (err != ERROR_ACCESS_DENIED) return false;
  // Access is also denied while a file is being deleted or scanned.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// MoveFileExW over the target, tried again for about a second while the
// failure is one that passes (MayComeFree), as Windows programs must. Returns
// 0, or the error of the last try.
DWORD ReplaceWithRetry(const fs::path& temp, const fs::path& target) {
  DWORD wait = 1;
  DWORD waited = 0;
  for (;;) {
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD err = ::GetLastError();
    if (!MayComeFree(err, target) || waited >= 1000) return err;
    ::Sleep(wait);
    waited += wait;
    wait = wait < 64 ? wait * 2 : 100;
  }
}

}  // namespace

void TAtomicFileStream::WriteBuffer(const void* data, std::size_t count) {
  WriteAt(FEnd, data, count);
}

void TAtomicFileStream::WriteAt(uint64_t offset, const void* data, std::size_t count) {
  if (FHandle == nullptr)
    throw EWriteError("cannot write '" + PathText(FShown) + "': file is closed");
  if (const DWORD err = WriteAllAt(static_cast<HANDLE>(FHandle), offset,
                                   static_cast<const uint8_t*>(data), count))
    throw EWriteError("cannot write '" + PathText(FShown) + "': " + Reason(err));
  if (offset + count > FEnd) FEnd = offset + count;
}

void TAtomicFileStream::Commit() {
  if (FHandle == nullptr)
    throw EWriteError("cannot write '" + PathText(FShown) + "': file is closed");
  // The data must be on disk before the rename makes it the target, or a crash
  // could leave an empty file where the old one was.
  const auto h = static_cast<HANDLE>(FHandle);
  if (!::FlushFileBuffers(h)) {
    const DWORD err = ::GetLastError();
    throw EWriteError("cannot write '" + PathText(FShown) + "': " + Reason(err));
  }
  FHandle = nullptr;
  if (!::CloseHandle(h)) {
    const DWORD err = ::GetLastError();
    throw EWriteError("cannot write '" + PathText(FShown) + "': " + Reason(err));
  }
  // A rename within the folder: on failure (a read-only or locked target) the
  // target is untouched, and the destructor removes the temporary file.
  if (const DWORD err = ReplaceWithRetry(FTemp, FTarget))
    throw EWriteError("cannot replace '" + PathText(FShown) + "': " + Reason(err));
  FCommitted = true;
}

}  // namespace zandrel
