#include "cli/play_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/utf8.h"
#include "playback/midi_output.h"
#include "playback/player.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace zandrel::cli {

namespace {

constexpr const char* PROGRAM = "zandrel-cli";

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

#ifdef _WIN32
std::stop_source* consoleStop = nullptr;
std::atomic<int> consoleSignal{0};  // set on the console's handler thread

BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  consoleSignal = 2;  // SIGINT
  if (consoleStop != nullptr) consoleStop->request_stop();
  return TRUE;  // the playback stops and the command returns by itself
}

// Turns Ctrl-C into a stop request while it lives.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::stop_source& stop) {
    consoleStop = &stop;
    SetConsoleCtrlHandler(&OnConsoleCtrl, TRUE);
  }
  ~TInterruptWatch() {
    SetConsoleCtrlHandler(&OnConsoleCtrl, FALSE);
    consoleStop = nullptr;
  }
  int Signal() const { return consoleSignal.load(); }
};
#else
// Turns SIGINT and SIGTERM into a stop request while it lives: the signals are
// blocked and a thread of its own waits for them, so that the stop is requested
// by an ordinary thread rather than inside a signal handler.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::stop_source& stop) {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    sigaddset(&FSignals, SIGUSR1);  // ends the watch
    pthread_sigmask(SIG_BLOCK, &FSignals, &FOldMask);
    FThread = std::thread([this, &stop] {
      int sig = 0;
      while (sigwait(&FSignals, &sig) == 0) {
        if (sig == SIGUSR1) return;
        FSignal = sig;
        stop.request_stop();
      }
    });
  }
  ~TInterruptWatch() {
    pthread_kill(FThread.native_handle(), SIGUSR1);
    FThread.join();
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;
  int Signal() const { return FSignal; }

 private:
  sigset_t FSignals;
  sigset_t FOldMask;
  std::thread FThread;
  int FSignal = 0;  // written before the thread ends, read after it is joined
};
#endif

// The whole text as UTF-16 code units.
std::u16string DecodeText(const std::string& utf8) {
  std::u16string text;
  TUtf8TextSource source(utf8);
  char16_t buf[4096];
  while (const std::size_t n = source.Read(buf, std::size(buf))) text.append(buf, n);
  return text;
}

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

  const TCliText text = LoadText(request.Text);
  if (IsBlankUtf8(text.Utf8)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, BLANK_TEXT_MESSAGE);
    return EXIT_STATUS_FAILED;
  }
  if (!request.Output.Port.empty()) {
    const std::vector<std::string> names = ListMidiOutputs();
    if (std::find(names.begin(), names.end(), request.Output.Port) == names.end()) {
      std::fprintf(stderr,
                   "%s: no MIDI output named '%s' (zandrel-cli play --list-outputs lists them)\n",
                   PROGRAM, request.Output.Port.c_str());
      return EXIT_STATUS_FAILED;
    }
  }

  {
    TUtf8TextSource source(text.Utf8);
    ReportUncoded(source, request.Sound, request.Morse, "nothing played");
  }

  TOpenWatch output(CreateDefaultMidiOutput(request.Output.Port));
  std::stop_source stop;
  int signal = 0;
  bool echoed = false;
  // Each character goes out at once, so that it shows as it sounds.
  const TSignEcho echo = [&echoed](std::u16string_view sign) {
    const std::string utf8 = Utf16ToUtf8(sign);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
    echoed = true;
  };
  {
    TInterruptWatch watch(stop);
    PlayMorseText(output, DecodeText(text.Utf8), request.Sound, stop.get_token(),
                  request.Echo ? echo : TSignEcho());
    signal = watch.Signal();
  }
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

int RunStoppable(const std::function<void(std::stop_token)>& work) {
  std::stop_source stop;
  TInterruptWatch watch(stop);
  work(stop.get_token());
  return watch.Signal();
}

}  // namespace zandrel::cli
