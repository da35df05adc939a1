// POSIX implementation of the byte streams (byte_stream_win.cpp is the Windows one).
#include "fileio/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/temp_file.h"
#include "morse/errors.h"

namespace zandrel {

namespace fs = std::filesystem;

namespace {

std::string Reason(int err) {
  return std::generic_category().message(err);
}

// Writes all count bytes to fd, retrying partial writes and interrupted calls.
// Returns 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* p, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The process's file creation mask, read without changing it (umask() would,
// for a moment, for every thread of the process).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// True when the folder's sticky bit (as on /tmp) forbids this process to
// rename over the file: only the file's owner, the folder's owner and root may.
bool StickyKeepsOut(const fs::path& dir, const struct stat& file) {
  struct stat d {};
  if (::stat(dir.c_str(), &d) != 0 || (d.st_mode & S_ISVTX) == 0) return false;
  const uid_t me = ::geteuid();
  return me != 0 && file.st_uid != me && d.st_uid != me;
}

}  // namespace

void TFdStream::WriteBuffer(const void* data, std::size_t count) {
  if (const int err = WriteAll(FFd, static_cast<const uint8_t*>(data), count))
    throw EWriteError("cannot write to " + FName + ": " + Reason(err));
}

TAtomicFileStream::TAtomicFileStream(const fs::path& target) : FTarget(target), FShown(target) {
  std::error_code ec;
  // A link stays a link: the file it points to is what gets replaced, or
  // created when it is not there yet (a dangling link).
  for (int hops = 0; fs::is_symlink(fs::symlink_status(FTarget, ec)); ++hops) {
    const fs::path to = fs::read_symlink(FTarget, ec);
    if (ec || hops == 40)
      throw EFCreateError("cannot create '" + FShown.string() +
                          "': " + Reason(ec ? ec.value() : ELOOP));
    FTarget = to.is_absolute() ? to : FTarget.parent_path() / to;
  }
  const auto st = fs::status(FTarget, ec);
  if (fs::is_directory(st))
    throw EFCreateError("cannot create '" + FShown.string() + "': " + Reason(EISDIR));
  if (FTarget.filename().empty())
    throw EFCreateError("cannot create '" + FShown.string() + "': " + Reason(EISDIR));
  // Renaming over a device, a pipe or a socket would put a plain file in its
  // place (as root, /dev/null itself); such a target is refused, untouched.
  if (fs::exists(st) && !fs::is_regular_file(st))
    throw EFCreateError("cannot create '" + FShown.string() +
                        "': not a regular file (a device, pipe or socket is never replaced)");

  // A file the process may not write is not replaced, even where the folder
  // would allow the rename: cp would refuse it too. The effective ids decide,
  // so root may replace a read-only file.
  if (fs::exists(st) && ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0) {
    const int err = errno;
    throw EFCreateError("cannot create '" + FShown.string() + "': " + Reason(err));
  }

  fs::path dir = FTarget.parent_path();
  if (dir.empty()) dir = ".";
  struct stat old {};
  const bool replacing = ::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && StickyKeepsOut(dir, old)) {
    OpenInPlace();
    return;
  }
  int err = 0;
#ifdef O_TMPFILE
  // An unnamed file in the target's folder vanishes with the process that made
  // it, even one killed with SIGKILL: a failed or interrupted save leaves no
  // temporary file. It gets a name only in Commit, for the moment of the rename.
  FFd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (FFd < 0) err = errno;
  const bool named = FFd < 0 && (err == EOPNOTSUPP || err == EISDIR || err == EINVAL);
#else
  const bool named = true;
#endif
  if (named) {
    // A file system without unnamed files: a named one, removed on every way
    // out but a killed process.
    std::string tmpl = (dir / ("." + FTarget.filename().string() + ".XXXXXX")).string();
    FFd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (FFd < 0)
      err = errno;
    else
      FTemp = tmpl;
  }
  if (FFd < 0) {
    if (replacing && (err == EACCES || err == EPERM)) {
      OpenInPlace();
      return;
    }
    throw EFCreateError("cannot create '" + FShown.string() + "': " + Reason(err));
  }

  if (!replacing) {
    // A new file gets the usual 0666 less umask.
    ::fchmod(FFd, 0666 & ~CurrentUmask());
    return;
  }
  // A replaced file keeps its owner and group where the process may set them:
  // root may give the file to anyone, others only to a group of their own.
  // The owner goes first, since changing it clears the set-user-ID bit.
  struct stat mine {};
  if (::fstat(FFd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
    if (::fchown(FFd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(FFd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Neither: the file becomes the saver's, as a new one would.
    }
  }
  ::fchmod(FFd, old.st_mode & 07777);
}

// The folder lets no file be made, or no file be renamed over the target (a
// sticky folder, the target another user's), but the target itself may be
// written: it is rewritten in place by Commit. It is opened now, unchanged, so
// that a refusal comes before anything is written; the bytes wait in an unnamed
// file elsewhere.
void TAtomicFileStream::OpenInPlace() {
  FInPlaceFd = ::open(FTarget.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int err = FInPlaceFd < 0 ? errno : 0;
  struct stat st {};
  if (err == 0 && (::fstat(FInPlaceFd, &st) != 0 || !S_ISREG(st.st_mode))) err = EINVAL;
  if (err == 0) FFd = OpenTempFile(&err);
  if (err != 0) {
    if (FInPlaceFd >= 0) ::close(FInPlaceFd);
    FInPlaceFd = -1;
    throw EFCreateError("cannot create '" + FShown.string() + "': " + Reason(err));
  }
}

TAtomicFileStream::~TAtomicFileStream() {
  if (!FCommitted) Discard();
}

void TAtomicFileStream::Discard() noexcept {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (FInPlaceFd >= 0) {
    ::close(FInPlaceFd);
    FInPlaceFd = -1;
  }
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void TAtomicFileStream::WriteBuffer(const void* data, std::size_t count) {
  if (FFd < 0) throw EWriteError("cannot write '" + FShown.string() + "': file is closed");
  if (const int err = WriteAll(FFd, static_cast<const uint8_t*>(data), count))
    throw EWriteError("cannot write '" + FShown.string() + "': " + Reason(err));
}

void TAtomicFileStream::WriteAt(uint64_t offset, const void* data, std::size_t count) {
  if (FFd < 0) throw EWriteError("cannot write '" + FShown.string() + "': file is closed");
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = ::pwrite(FFd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EWriteError("cannot write '" + FShown.string() + "': " + Reason(n < 0 ? errno : EIO));
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
}

// Gives the unnamed temporary file a name beside the target (.NAME.XXXXXX), so
// that rename can put it in the target's place.
void TAtomicFileStream::LinkUnnamed() {
  fs::path dir = FTarget.parent_path();
  if (dir.empty()) dir = ".";
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  const std::string fdPath = "/proc/self/fd/" + std::to_string(FFd);
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kChars[rd() % (sizeof kChars - 1)];
    const fs::path name = dir / ("." + FTarget.filename().string() + "." + suffix);
    // AT_EMPTY_PATH needs a capability that ordinary users lack; the file's
    // entry in /proc does the same for everyone.
    if (
#ifdef AT_EMPTY_PATH
        ::linkat(FFd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
#endif
        ::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      FTemp = name;
      return;
    }
    err = errno;
  }
  throw EWriteError("cannot replace '" + FShown.string() + "': " + Reason(err));
}

// Copies the finished bytes over the target, emptied first, and flushes it to
// disk. Not atomic: a failure here leaves the target part written.
void TAtomicFileStream::CopyInPlace() {
  const auto fail = [this](int err) {
    throw EWriteError("cannot write '" + FShown.string() + "': " + Reason(err));
  };
  if (::ftruncate(FInPlaceFd, 0) != 0) fail(errno);
  std::vector<uint8_t> buf(1 << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(FFd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n <= 0) break;
    if (const int err = WriteAll(FInPlaceFd, buf.data(), static_cast<std::size_t>(n))) fail(err);
    at += n;
  }
  if (::fsync(FInPlaceFd) != 0) fail(errno);
  const int fd = FInPlaceFd;
  FInPlaceFd = -1;
  if (::close(fd) != 0) fail(errno);
}

void TAtomicFileStream::Commit() {
  if (FFd < 0) throw EWriteError("cannot write '" + FShown.string() + "': file is closed");
  if (FInPlaceFd >= 0) {
    CopyInPlace();
    ::close(FFd);
    FFd = -1;
    FCommitted = true;
    return;
  }
  // The data must be on disk before the rename makes it the target, or a crash
  // could leave an empty file where the old one was.
  if (::fsync(FFd) != 0) {
    const int err = errno;
    throw EWriteError("cannot write '" + FShown.string() + "': " + Reason(err));
  }
  if (FTemp.empty()) LinkUnnamed();
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    throw EWriteError("cannot write '" + FShown.string() + "': " + Reason(err));
  }
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    const int err = errno;
    throw EWriteError("cannot replace '" + FShown.string() + "': " + Reason(err));
  }
  FCommitted = true;
  // Make the rename itself durable.
  fs::path dir = FTarget.parent_path();
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace zandrel
