#include "cli/play_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/audio_options.h"
#include "cli/command_text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/stoppable.h"
#include "cli/usage.h"
#include "playback/midi_output.h"
#include "playback/player.h"

namespace zandrel::cli {

namespace {

// Remembers whether the output opened, so that a silent failure to open, which
// the player does not report, becomes "no MIDI output available".
class TOpenWatch final : public TMidiOutput {
 public:
  explicit TOpenWatch(std::unique_ptr<TMidiOutput> Inner) : FInner(std::move(Inner)) {}
  bool Open() override { return FOpened = FInner->Open(); }
  void Send(std::span<const uint8_t> Msg) noexcept override { FInner->Send(Msg); }
  void Close() noexcept override { FInner->Close(); }
  bool Lost() const noexcept override { return FInner->Lost(); }
  std::string LostReason() const override { return FInner->LostReason(); }
  bool Opened() const { return FOpened; }

 private:
  std::unique_ptr<TMidiOutput> FInner;
  bool FOpened = false;
};

}  // namespace

void AddPlayOutputOptions(CLI::App& cmd, TPlayOutputArgs& args) {
  cmd.add_option("--port", args.Port,
                 "Play to the output of this name, as --list-outputs prints it (default: the "
                 "first synthesizer or instrument port, else the first JACK MIDI input, else the "
                 "embedded synthesizer)")
      ->type_name("NAME");
  cmd.add_flag("--list-outputs", args.ListOutputs,
               "Print the name of every output play can sound on, one a line, and exit");
}

int RunPlayCommand(const TPlayRequest& request) {
  if (request.Output.ListOutputs) {
    const std::vector<std::string> names = ListMidiOutputs();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) {
      std::fprintf(stderr, "%s: %s\n", PROGRAM, NO_OUTPUT_MESSAGE);
      return EXIT_STATUS_FAILED;
    }
    return EXIT_STATUS_OK;
  }

  // The text is read and checked whole before the output opens; what is said
  // about characters without a code comes after the output's name is known good.
  TCommandText text(request.Text, request.Sound, request.Morse,
                    {"nothing played", true, true, true});
  text.Check();
  if (!request.Output.Port.empty()) {
    const std::vector<std::string> names = ListMidiOutputs();
    if (std::find(names.begin(), names.end(), request.Output.Port) == names.end()) {
      std::fprintf(stderr,
                   "%s: no MIDI output named '%s' (zandrel-cli play --list-outputs lists them)\n",
                   PROGRAM, request.Output.Port.c_str());
      return EXIT_STATUS_FAILED;
    }
  }
  text.Report();

  TOpenWatch output(CreateDefaultMidiOutput(request.Output.Port));
  bool echoed = false;
  // Each character goes out at once, so that it shows as it sounds.
  const TSignEcho echo = [&echoed](std::u16string_view sign) {
    const std::string utf8 = Utf16ToUtf8(sign);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
    echoed = true;
  };
  text.Rewind();
  const int signal = RunStoppable([&](std::stop_token stop) {
    PlayMorseText(output, text, request.Sound, std::move(stop), request.Echo ? echo : TSignEcho());
  });
  if (echoed) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (!output.Opened()) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, NO_OUTPUT_MESSAGE);
    return EXIT_STATUS_FAILED;
  }
  // The output went away under the playback (its server ended): the playback
  // ended there, and the user learns why.
  if (output.Lost()) {
    std::fprintf(stderr, "%s: MIDI output lost: %s\n", PROGRAM, output.LostReason().c_str());
    return EXIT_STATUS_FAILED;
  }
  // Stopped by a signal: the shell's status for it, after a clean stop.
  return signal != 0 ? 128 + signal : EXIT_STATUS_OK;
}

namespace {

struct TPlayArgs {
  TSoundOptions Sound;
  TPlayOutputArgs Output;
  TAudioArgs Audio;
  bool Echo = false;
  const CLI::App* Cmd = nullptr;
};

int RunPlay(const TPlayArgs& a) {
  CheckTextArgs(a.Sound.Text);
  const TMorseSound sound = a.Sound.Sound();
  if (IsTonePlay(a.Audio)) {
    RefuseMidiOnlyOptions(*a.Cmd, a.Audio, false);
    return RunTonePlay(a.Sound.Text, sound, a.Sound.Morse, a.Audio);
  }
  return RunPlayCommand({a.Sound.Text, a.Output, sound, a.Sound.Morse, a.Echo});
}

}  // namespace

void AddPlayCommand(TCommands& commands) {
  auto a = std::make_shared<TPlayArgs>();
  CLI::App& cmd = commands.Add(
      "play",
      "Play the text's Morse code in real time on a MIDI output, or as a tone on the default "
      "audio output (--sound tone)",
      [a] { return RunPlay(*a); });
  a->Cmd = &cmd;
  AddSoundOptions(cmd, a->Sound, PLAY_DEFAULT_PROGRAM);
  AddPlayOutputOptions(cmd, a->Output);
  AddAudioPlayOptions(cmd, a->Audio);
  cmd.add_flag("--echo", a->Echo, "Print each character on standard output as it starts to sound");
}

}  // namespace zandrel::cli
