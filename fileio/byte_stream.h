// Byte streams the MIDI writer writes to: memory, and a file replaced atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// A writable stream of bytes. WriteBuffer writes all the bytes given, or raises
// EWriteError; partial writes are retried for the rest.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual void WriteBuffer(const void* data, std::size_t count) = 0;
};

// A stream held in memory that grows with every write.
class TMemoryStream final : public TStream {
 public:
  void WriteBuffer(const void* data, std::size_t count) override {
    const auto* p = static_cast<const uint8_t*>(data);
    FData.insert(FData.end(), p, p + count);
  }
  std::size_t Size() const { return FData.size(); }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
};

// A stream on an already open file descriptor (standard output, for one),
// which it neither owns nor closes. Writes go straight to the descriptor; on
// Windows the descriptor is switched to binary mode first.
class TFdStream final : public TStream {
 public:
  TFdStream(int fd, std::string name) : FFd(fd), FName(std::move(name)) {}
  void WriteBuffer(const void* data, std::size_t count) override;

 private:
  int FFd;
  std::string FName;
};

// Creates or replaces a file so that it is never seen half written: the bytes go
// to a temporary file beside the target, which Commit flushes to disk and renames
// over the target. Destroying an uncommitted file removes the temporary file, so
// an existing target stays byte-identical after any failure. A target that is a
// symbolic link keeps the link; the file it points to is replaced. A target that
// exists but is not a regular file (a device, a pipe) is refused, untouched, and
// so is a file the process may not write (a read-only file, unless the process
// is root, as with cp). A replaced file keeps its mode, and its owner and group
// where the process may set them.
// On Linux the temporary file is unnamed (O_TMPFILE) until Commit, so even a
// process killed mid-write leaves none behind; TempPath is empty until then.
//
// A writable file in a folder where no file can be made (a folder the process
// may not write), or where another user's file may not be renamed over (a
// folder with the sticky bit, as /tmp), cannot be replaced by a rename: it is
// rewritten in place instead. The bytes then go to an unnamed file in the system's temporary
// folder, and Commit copies them over the target, which is opened when the
// stream is made but left untouched until then. A failure before Commit still
// leaves the target byte-identical; a failure during the copy does not (POSIX
// only; TempPath stays empty).
//
// Throws EFCreateError ("cannot create 'PATH': reason") when the file may not be
// written or the temporary file cannot be made, EWriteError when a write, the
// flush, the rename or the copy fails.
class TAtomicFileStream final : public TStream {
 public:
  explicit TAtomicFileStream(const std::filesystem::path& target);
  ~TAtomicFileStream() override;
  TAtomicFileStream(const TAtomicFileStream&) = delete;
  TAtomicFileStream& operator=(const TAtomicFileStream&) = delete;

  void WriteBuffer(const void* data, std::size_t count) override;

  // Overwrites count bytes at an earlier offset of the file (a chunk length that
  // is known only at the end); the write position stays at the end.
  void WriteAt(uint64_t offset, const void* data, std::size_t count);

  // Flushes everything to disk and renames the temporary file over the target.
  void Commit();

  const std::filesystem::path& Target() const { return FTarget; }
  const std::filesystem::path& TempPath() const { return FTemp; }

 private:
  void Discard() noexcept;
  void LinkUnnamed();

  std::filesystem::path FTarget;  // the file that is replaced (links resolved)
  std::filesystem::path FShown;   // the name the user gave, for messages
  std::filesystem::path FTemp;
#ifdef _WIN32
  void* FHandle = nullptr;  // the temporary file's HANDLE, null when closed
  uint64_t FEnd = 0;        // where the next WriteBuffer goes
#else
  int FFd = -1;         // the temporary file
  int FInPlaceFd = -1;  // the target itself, when it is rewritten in place
  void OpenInPlace();
  void CopyInPlace();
#endif
  bool FCommitted = false;
};

}  // namespace zandrel
