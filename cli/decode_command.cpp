#include "cli/decode_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "midifile/byte_stream.h"
#include "midifile/midi_reader.h"
#include "midifile/morse_decode.h"

#ifdef ZANDREL_WITH_AUDIO
#include <cmath>

#include "cli/audio_loader.h"
#include "listen/audio_signature.h"
#include "midifile/midi_writer.h"
#endif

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

#ifdef ZANDREL_WITH_AUDIO
// The rhythm heard as a Standard MIDI File: one note a tone, at its start and
// for its length, on the MIDI note nearest the pitch; ticks of 0.1 ms.
class TRhythmTrack {
 public:
  static constexpr uint16_t DIVISION = 1000;    // ticks per quarter note
  static constexpr uint32_t TEMPO_US = 100000;  // a quarter note: 0.1 s

  TRhythmTrack() {
    AppendBytes(FTrack, {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(TEMPO_US >> 16),
                         static_cast<uint8_t>(TEMPO_US >> 8), static_cast<uint8_t>(TEMPO_US)});
  }
  void Tone(double start, double length) { FTones.push_back({Tick(start), Tick(start + length)}); }
  void Save(const std::string& path, double pitchHz) {
    const int note = std::clamp(
        static_cast<int>(std::lround(69 + 12 * std::log2(std::max(pitchHz, 8.0) / 440.0))), 0, 127);
    uint64_t now = 0;
    for (const auto& [on, off] : FTones) {
      const uint64_t start = std::max(on, now), end = std::max(off, start + 1);
      Event(start - now, {0x90, static_cast<uint8_t>(note), VELOCITY});
      Event(end - start, {0x80, static_cast<uint8_t>(note), 0x00});
      now = end;
    }
    AppendBytes(FTrack, {0x00, 0xFF, 0x2F, 0x00});
    TAtomicFileStream file{std::filesystem::path(path)};
    TMidiWriter writer(file);
    writer.WriteHeader(0, 1, DIVISION);
    writer.WriteTrack(FTrack);
    file.Commit();
  }

 private:
  static uint64_t Tick(double seconds) {
    return static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * 1e4));
  }
  void Event(uint64_t delta, std::initializer_list<uint8_t> bytes) {
    AppendVarLenBytes(FTrack, static_cast<uint32_t>(std::min<uint64_t>(delta, MAX_VAR_LEN)));
    AppendBytes(FTrack, bytes);
  }
  std::vector<std::pair<uint64_t, uint64_t>> FTones;
  TByteArray FTrack;
};

int DecodeAudio(TMidiBytes& bytes, const std::string& name, const TDecodeArgs& args) {
  std::string why;
  const TAudioModule* module = LoadAudioModule(&why);
  if (module == nullptr) throw EZandrelError("decoding audio is not available: " + why);
  TListenOptions options;
  options.PitchHz = args.PitchHz;
  options.Wpm = args.Wpm;
  options.Extended = args.Extended;
  TRhythmTrack track;
  TToneSink sink;
  if (!args.Output.empty())
    sink = [&track](double start, double length) { track.Tone(start, length); };
  const TListenResult heard = module->DecodeAudio(bytes, name, options, sink);
  if (!args.Output.empty()) track.Save(args.Output, heard.PitchHz);
  TFdStream out(kStdoutFd, "standard output");
  out.WriteBuffer(heard.Text.data(), heard.Text.size());
  out.WriteBuffer("\n", 1);
  return EXIT_STATUS_OK;
}
#endif

}  // namespace

void AddDecodeOptions(CLI::App& cmd, TDecodeArgs& args) {
  cmd.add_option("FILE", args.Input,
                 "The MIDI or audio file (WAV, FLAC, Ogg Vorbis, Opus, MP3; - or nothing: "
                 "standard input)")
      ->type_name("FILE");
  cmd.add_flag("--extended", args.Extended,
               "Decode with the extended table (more signs and accented letters)");
  AddDecimalOption(cmd, "--pitch", args.PitchHz, 20, 20000, " Hz",
                   "Audio: the tone's pitch in Hz, a hint (default: found)");
  AddDecimalOption(cmd, "--wpm", args.Wpm, 2, 100, "",
                   "Audio: the speed in words per minute, a hint (default: found)");
  cmd.add_option("-o,--output", args.Output,
                 "Audio: also write the rhythm heard as a MIDI file, one note a tone");
}

int RunDecodeCommand(const TDecodeArgs& args) {
  std::unique_ptr<TMidiBytes> bytes;
  if (args.Input == "-" || args.Input.empty())
    bytes = SpoolStdin();
  else
    bytes = std::make_unique<TFileMidiBytes>(args.Input);
  const bool audioOptions = args.PitchHz > 0 || args.Wpm > 0 || !args.Output.empty();
#ifdef ZANDREL_WITH_AUDIO
  uint8_t head[AUDIO_SIGNATURE_BYTES] = {};
  const std::size_t got = bytes->Size() == 0 ? 0 : bytes->ReadAt(0, head, sizeof head);
  if (LooksLikeAudio(head, got))
    return DecodeAudio(
        *bytes, args.Input == "-" || args.Input.empty() ? "standard input" : args.Input, args);
#endif
  if (audioOptions)
    throw EZandrelError((args.Input == "-" || args.Input.empty() ? std::string("standard input")
                                                                 : "'" + args.Input + "'") +
                        " is not an audio file; --pitch, --wpm and -o are for audio files");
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
