#include "cli/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "morse/errors.h"

namespace zandrel::cli {

namespace {

constexpr int kStdinFd = 0;

#ifdef _WIN32
// Bytes exactly as they are in the file: no CR LF translation, no end at ^Z.
constexpr int OPEN_FLAGS = O_RDONLY | O_BINARY;
#else
constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC;
#endif

std::string Reason(int err) {
  return std::generic_category().message(err);
}

std::string HumanSize(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Closes a descriptor on every way out.
struct TFdCloser {
  int fd;
  ~TFdCloser() {
    if (fd >= 0) ::close(fd);
  }
  void Release() { fd = -1; }
};

}  // namespace

std::string ReadAllFd(int fd, const std::string& name, std::size_t maxBytes) {
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw EZandrelError("cannot read " + name + ": " + Reason(EISDIR));
    // A regular file says how large it is: one allocation, no regrowth.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= maxBytes)
      data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < (1 << 16)) {
      // Grow by half again, never past one byte beyond the limit (which is how
      // the limit is seen to be passed).
      std::size_t want = std::max<std::size_t>(data.size() + data.size() / 2, used + (1 << 16));
      if (want > maxBytes + 1) want = maxBytes + 1;
      data.resize(want);
    }
    if (used == data.size()) {
      throw EZandrelError(name + " is too large: more than " + HumanSize(maxBytes) + " of text");
    }
    // At most 1 GiB per call: every platform's read takes that much.
    const std::size_t ask = std::min<std::size_t>(data.size() - used, std::size_t{1} << 30);
    const auto n = ::read(fd, data.data() + used, static_cast<unsigned>(ask));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EZandrelError("cannot read " + name + ": " + Reason(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > maxBytes)
    throw EZandrelError(name + " is too large: more than " + HumanSize(maxBytes) + " of text");
  data.resize(used);
  return data;
}

void DropFinalLineEnding(std::string& text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
}

TCliText LoadText(const TTextArgs& args, std::size_t maxBytes) {
  TCliText text;
  if (!args.Words.empty()) {
    text.Origin = "the TEXT arguments";
    for (std::size_t i = 0; i < args.Words.size(); ++i) {
      if (i > 0) text.Utf8 += ' ';
      text.Utf8 += args.Words[i];
    }
  } else if (args.InputFile.empty() || args.InputFile == "-") {
    text.Origin = "standard input";
    text.Utf8 = ReadAllFd(kStdinFd, text.Origin, maxBytes);
    DropFinalLineEnding(text.Utf8);
  } else {
    text.Origin = "'" + args.InputFile + "'";
#ifdef _WIN32
    const int fd = ::_wopen(PathFromUtf8(args.InputFile).c_str(), OPEN_FLAGS);
#else
    const int fd = ::open(args.InputFile.c_str(), OPEN_FLAGS);
#endif
    if (fd < 0) throw EZandrelError("cannot open " + text.Origin + ": " + Reason(errno));
    const TFdCloser closer{fd};
    text.Utf8 = ReadAllFd(fd, text.Origin, maxBytes);
    DropFinalLineEnding(text.Utf8);
  }
  if (const auto fault = FindUtf8Fault(text.Utf8)) throw EUtf8Error(text.Origin, *fault);
  return text;
}

bool IsBlankUtf8(std::string_view utf8) {
  // Every code unit up to U+0020 is one byte of its own in UTF-8, and every
  // byte of a longer sequence is above it.
  return std::all_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

namespace {

// Length of the UTF-8 sequence that a lead byte starts (1 for a byte that
// cannot start one: the decoder reports those).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// UTF-8 read from a descriptor block by block and decoded on the way. The
// bytes at the end of a block that may belong to what comes next (a sequence
// cut in two, a line ending that may be the final one) wait for the next block.
class TUtf8FdTextSource final : public TTextSource {
 public:
  TUtf8FdTextSource(int fd, bool ownsFd, std::string origin, std::size_t maxBytes)
      : FFd(fd), FOwnsFd(ownsFd), FOrigin(std::move(origin)), FMax(maxBytes), FBuf(kBlock + 8) {
    FSeekable = IsRewindable(fd);
    if (IsDirectory(fd)) throw EZandrelError("cannot read " + FOrigin + ": " + Reason(EISDIR));
  }
  ~TUtf8FdTextSource() override {
    if (FOwnsFd) ::close(FFd);
  }
  TUtf8FdTextSource(const TUtf8FdTextSource&) = delete;
  TUtf8FdTextSource& operator=(const TUtf8FdTextSource&) = delete;

  bool CanRewind() const override { return FSeekable; }

  // Whether the descriptor is a regular file that can seek back to the start.
  static bool IsRewindable(int fd) {
#ifdef _WIN32
    return ::_lseeki64(fd, 0, SEEK_CUR) >= 0 && IsRegular(fd);
#else
    return ::lseek(fd, 0, SEEK_CUR) >= 0 && IsRegular(fd);
#endif
  }

  void Rewind() override {
    if (FRead == 0) return;  // nothing read yet: already at the start
    if (!FSeekable) throw EZandrelError("cannot read " + FOrigin + " twice");
#ifdef _WIN32
    const bool ok = ::_lseeki64(FFd, 0, SEEK_SET) == 0;
#else
    const bool ok = ::lseek(FFd, 0, SEEK_SET) == 0;
#endif
    if (!ok) throw EZandrelError("cannot read " + FOrigin + ": " + Reason(errno));
    FRead = 0;
    FBase = 0;
    FPos = 0;
    FEnd = 0;
    FReady = 0;
    FAtEof = false;
  }

  std::size_t Read(char16_t* buf, std::size_t cap) override {
    for (;;) {
      if (FPos < FReady) {
        std::size_t pos = FPos;
        try {
          const std::size_t n = DecodeUtf8Chunk(
              std::string_view(reinterpret_cast<const char*>(FBuf.data()), FReady), pos, buf, cap);
          FPos = pos;
          return n;
        } catch (const EUtf8Error& e) {
          const auto fault = FindUtf8Fault(std::string_view(
              reinterpret_cast<const char*>(FBuf.data()) + e.Offset(), FReady - e.Offset()));
          throw EUtf8Error(FOrigin, TUtf8Fault{FBase + e.Offset(),
                                               fault ? fault->Reason : "ill-formed sequence"});
        }
      }
      if (FAtEof) return 0;
      Fill();
    }
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  static bool IsRegular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  static bool IsDirectory(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Moves the undecoded bytes to the front, reads the next block and decides
  // how much of what is held can be decoded now.
  void Fill() {
    const std::size_t keep = FEnd - FPos;
    std::memmove(FBuf.data(), FBuf.data() + FPos, keep);
    FBase += FPos;
    FPos = 0;
    FEnd = keep;
    for (;;) {
      const auto n = ::read(FFd, FBuf.data() + FEnd, static_cast<unsigned>(kBlock));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EZandrelError("cannot read " + FOrigin + ": " + Reason(errno));
      }
      FRead += static_cast<std::size_t>(n);
      if (FRead > FMax)
        throw EZandrelError(FOrigin + " is too large: more than " + HumanSize(FMax) + " of text");
      FEnd += static_cast<std::size_t>(n);
      if (n == 0) FAtEof = true;
      break;
    }
    if (FAtEof) {
      // One final line ending, LF or CR LF, is not part of the text.
      std::size_t end = FEnd;
      if (end > 0 && FBuf[end - 1] == '\n') {
        --end;
        if (end > 0 && FBuf[end - 1] == '\r') --end;
      }
      FReady = end;
      FEnd = end;
      return;
    }
    // Hold back a final LF or CR (perhaps the final line ending) and a sequence
    // that the next block completes.
    std::size_t ready = FEnd;
    while (ready > 0 && ready + 2 > FEnd && (FBuf[ready - 1] == '\n' || FBuf[ready - 1] == '\r'))
      --ready;
    for (std::size_t back = 1; back <= 3 && back <= ready; ++back) {
      const unsigned char b = FBuf[ready - back];
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      if (SequenceLength(b) > back) ready -= back;
      break;
    }
    FReady = ready;
  }

  int FFd;
  bool FOwnsFd;
  std::string FOrigin;
  std::size_t FMax;
  bool FSeekable = false;
  std::vector<unsigned char> FBuf;
  std::size_t FBase = 0;   // offset in the whole input of FBuf[0]
  std::size_t FPos = 0;    // next byte to decode
  std::size_t FReady = 0;  // bytes up to here may be decoded now
  std::size_t FEnd = 0;    // bytes held
  std::size_t FRead = 0;   // bytes read from the descriptor in all
  bool FAtEof = false;
};

// The words joined by single spaces, checked and held in memory.
class TWordsTextSource final : public TTextSource {
 public:
  explicit TWordsTextSource(std::string utf8) : FUtf8(std::move(utf8)), FSource(FUtf8) {}
  void Rewind() override { FSource.Rewind(); }
  std::size_t Read(char16_t* buf, std::size_t cap) override { return FSource.Read(buf, cap); }

 private:
  std::string FUtf8;
  TUtf8TextSource FSource;
};

}  // namespace

std::unique_ptr<TTextSource> OpenTextSource(const TTextArgs& args, bool twoPasses,
                                            std::size_t maxBytes) {
  if (!args.Words.empty()) {
    TCliText text = LoadText(args, maxBytes);
    return std::make_unique<TWordsTextSource>(std::move(text.Utf8));
  }
  const bool standardInput = args.InputFile.empty() || args.InputFile == "-";
  const std::string origin = standardInput ? "standard input" : "'" + args.InputFile + "'";
  int fd = kStdinFd;
  if (!standardInput) {
#ifdef _WIN32
    fd = ::_wopen(PathFromUtf8(args.InputFile).c_str(), OPEN_FLAGS);
#else
    fd = ::open(args.InputFile.c_str(), OPEN_FLAGS);
#endif
    if (fd < 0) throw EZandrelError("cannot open " + origin + ": " + Reason(errno));
  }
  TFdCloser closer{standardInput ? -1 : fd};
  if (twoPasses && !TUtf8FdTextSource::IsRewindable(fd)) {
    // A pipe read twice: held whole, as the words are.
    std::string utf8 = ReadAllFd(fd, origin, maxBytes);
    DropFinalLineEnding(utf8);
    if (const auto fault = FindUtf8Fault(utf8)) throw EUtf8Error(origin, *fault);
    return std::make_unique<TWordsTextSource>(std::move(utf8));
  }
  auto source = std::make_unique<TUtf8FdTextSource>(fd, !standardInput, origin, maxBytes);
  if (!standardInput) closer.Release();
  return source;
}

}  // namespace zandrel::cli
