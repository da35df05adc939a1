#include "cli/decode_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/usage.h"
#include "fileio/byte_stream.h"
#include "fileio/temp_file.h"
#include "midifile/midi_reader.h"
#include "midifile/morse_decode.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zandrel::cli {

namespace {

constexpr int kStdinFd = 0;
constexpr int kStdoutFd = 1;

// The most that is read from standard input, as for the text of export: an
// endless stream stops here with an error.
constexpr uint64_t kMaxStdinBytes = uint64_t{1} << 30;
// Standard input up to this size is held in memory; beyond, in a temporary file.
constexpr std::size_t kStdinInMemory = std::size_t{16} << 20;

// What the first bytes of an input show it to be.
enum class TInputKind { MIDI, AUDIO, OTHER };

// The kind of an input from its first bytes (up to 12): a Standard MIDI File
// begins with "MThd"; RIFF/WAVE, FLAC, Ogg and MP3 (an ID3 tag or a frame
// sync) are the audio files a sound decoder may take.
TInputKind Sniff(const uint8_t* head, std::size_t n) {
  auto is = [&](std::size_t at, const char* magic) {
    const std::size_t len = std::strlen(magic);
    return n >= at + len && std::memcmp(head + at, magic, len) == 0;
  };
  if (is(0, "MThd")) return TInputKind::MIDI;
  if ((is(0, "RIFF") && is(8, "WAVE")) || is(0, "fLaC") || is(0, "OggS") || is(0, "ID3") ||
      (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
    return TInputKind::AUDIO;
  return TInputKind::OTHER;
}

std::string Reason(int err) {
  return std::strerror(err);
}

// Reads up to n bytes, fewer only at the end of the input.
std::size_t ReadFull(int fd, uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
#ifdef _WIN32
    const int r = _read(fd, buf + got, static_cast<unsigned>(n - got));
#else
    const ssize_t r = ::read(fd, buf + got, n - got);
#endif
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EZandrelError("cannot read standard input: " + Reason(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Bytes held in memory, owned.
class TOwnedMidiBytes final : public TMidiBytes {
 public:
  explicit TOwnedMidiBytes(std::vector<uint8_t> data)
      : FData(std::move(data)), FView(FData.data(), FData.size()) {}
  uint64_t Size() const override { return FData.size(); }
  std::size_t ReadAt(uint64_t offset, uint8_t* buf, std::size_t n) override {
    return FView.ReadAt(offset, buf, n);
  }

 private:
  std::vector<uint8_t> FData;
  TMemoryMidiBytes FView;
};

// An unnamed temporary file in the temporary folder ($TMPDIR when it is set),
// so nothing is left however the program ends.
std::FILE* UnnamedTemporaryFile() {
#ifdef _WIN32
  return std::tmpfile();
#else
  int err = 0;
  const int fd = OpenTempFile(&err);
  if (fd < 0) {
    errno = err;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) ::close(fd);
  return file;
#endif
}

// Standard input is read once: its first bytes must show a MIDI file (else it
// is refused before more is read); a regular file is read where it is, a pipe
// held in memory and, past 16 MiB, in a temporary file, up to 1 GiB.
std::unique_ptr<TMidiBytes> ReadStdin() {
  std::vector<uint8_t> data(12);
  data.resize(ReadFull(kStdinFd, data.data(), data.size()));
  switch (Sniff(data.data(), data.size())) {
    case TInputKind::MIDI:
      break;
    case TInputKind::AUDIO:  // not decoded (yet): as any other file that is no MIDI
    case TInputKind::OTHER:
      throw ESmfError("not a Standard MIDI File (it does not begin with an MThd header chunk)");
  }
#ifndef _WIN32
  struct stat st {};
  if (::fstat(kStdinFd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file redirected to standard input: read where it is.
    const int fd = ::dup(kStdinFd);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
      if (fd >= 0) ::close(fd);
      throw EZandrelError("cannot read standard input: " + Reason(errno));
    }
    return std::make_unique<TFileMidiBytes>(file, "standard input");
  }
#endif
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  uint64_t total = data.size();
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    const std::size_t n = ReadFull(kStdinFd, buf.data(), buf.size());
    if (n == 0) break;
    total += n;
    if (total > kMaxStdinBytes) throw EZandrelError("standard input is too large: more than 1 GiB");
    if (!file && data.size() + n > kStdinInMemory) {
      file.reset(UnnamedTemporaryFile());
      if (!file)
        throw EZandrelError("cannot make a temporary file for standard input: " + Reason(errno));
      if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size())
        throw EZandrelError("cannot hold standard input in a temporary file: " + Reason(errno));
      data = {};
    }
    if (file) {
      if (std::fwrite(buf.data(), 1, n, file.get()) != n)
        throw EZandrelError("cannot hold standard input in a temporary file: " + Reason(errno));
    } else {
      data.insert(data.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  if (!file) return std::make_unique<TOwnedMidiBytes>(std::move(data));
  if (std::fflush(file.get()) != 0)
    throw EZandrelError("cannot hold standard input in a temporary file: " + Reason(errno));
  auto bytes = std::make_unique<TFileMidiBytes>(file.get(), "standard input");
  file.release();  // closed by bytes from now on
  return bytes;
}

}  // namespace

void AddDecodeOptions(CLI::App& cmd, TDecodeArgs& args) {
  cmd.add_option("FILE", args.Input, "The MIDI file (- or nothing: standard input)")
      ->type_name("FILE");
  cmd.add_flag("--extended", args.Extended,
               "Decode with the extended table (more signs and accented letters)");
}

int RunDecodeCommand(const TDecodeArgs& args) {
  std::unique_ptr<TMidiBytes> bytes;
  if (args.Input == "-" || args.Input.empty())
    bytes = ReadStdin();
  else
    bytes = std::make_unique<TFileMidiBytes>(args.Input);
  // The first pass reads the whole file and checks every length, so text goes
  // out only once the file is known to be Morse.
  TFdStream out(kStdoutFd, "standard output");
  DecodeMorseMidi(*bytes, args.Extended,
                  [&out](std::string_view piece) { out.WriteBuffer(piece.data(), piece.size()); });
  out.WriteBuffer("\n", 1);
  return EXIT_STATUS_OK;
}

void AddDecodeCommand(TCommands& commands) {
  auto args = std::make_shared<TDecodeArgs>();
  CLI::App& cmd = commands.Add(
      "decode", "Print the text of a Morse MIDI file (format 0 or 1, the notes of all channels)",
      [args] { return RunDecodeCommand(*args); });
  AddDecodeOptions(cmd, *args);
}

}  // namespace zandrel::cli
