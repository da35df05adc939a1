#include "cli/decode_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/usage.h"
#include "midifile/byte_stream.h"
#include "midifile/midi_reader.h"
#include "midifile/morse_decode.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zandrel::cli {

namespace {

constexpr int kStdinFd = 0;
constexpr int kStdoutFd = 1;

// Standard input cannot be read twice: it is copied to a temporary file first,
// so that even a pipe is decoded in flat memory.
std::unique_ptr<TMidiBytes> SpoolStdin() {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  std::FILE* tmp = file.get();
  if (tmp == nullptr)
    throw EZandrelError(std::string("cannot make a temporary file for standard input: ") +
                        std::strerror(errno));
  std::vector<char> buf(1 << 16);
  for (;;) {
#ifdef _WIN32
    const int n = _read(kStdinFd, buf.data(), static_cast<unsigned>(buf.size()));
#else
    const ssize_t n = ::read(kStdinFd, buf.data(), buf.size());
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EZandrelError(std::string("cannot read standard input: ") + std::strerror(errno));
    }
    if (n == 0) break;
    if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), tmp) != static_cast<std::size_t>(n))
      throw EZandrelError(std::string("cannot spool standard input: ") + std::strerror(errno));
  }
  if (std::fflush(tmp) != 0)
    throw EZandrelError(std::string("cannot spool standard input: ") + std::strerror(errno));
  auto bytes = std::make_unique<TFileMidiBytes>(tmp, "standard input");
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
    bytes = SpoolStdin();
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
