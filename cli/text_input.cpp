#include "cli/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <system_error>

#include "cli/utf8.h"
#include "morse/errors.h"
#include "morse/text_walk.h"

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
  // Blank when every chunk is blank: a chunk that holds a code unit above
  // U+0020 holds a character that trimming leaves.
  TUtf8TextSource source(utf8);
  std::u16string chunk(1 << 14, u'\0');
  for (;;) {
    const std::size_t n = source.Read(chunk.data(), chunk.size());
    if (n == 0) return true;
    if (!IsBlankText(std::u16string_view(chunk.data(), n))) return false;
  }
}

std::size_t TUtf8TextSource::Read(char16_t* buf, std::size_t cap) {
  return DecodeUtf8Chunk(FUtf8, FPos, buf, cap);
}

}  // namespace zandrel::cli
