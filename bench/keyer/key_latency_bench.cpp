// zandrel-bench-key [PRESSES] [PATH/zandrel-cli]: the time from a paddle press
// or a straight key's change to the note zandrel-cli key sounds for it, on a
// JACK server of its own (dummy driver, 64 frames at 48 kHz). A sender client
// writes each contact at the start of a cycle and notes that cycle's frame; a
// recorder client notes the frame at which the answering note arrives. Both
// frames are on the server's clock, so the latency is exact to the frame and
// owes nothing to when either program is scheduled. See bench/README.md.
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A JACK client with one MIDI output port that sends one message when asked,
// at frame 0 of its next cycle, and notes that cycle's first frame.
class TSender {
 public:
  TSender() {
    jack_status_t status;
    FClient = jack_client_open("bench-sender", JackNoStartServer, &status);
    if (FClient == nullptr) throw std::runtime_error("the sender cannot join the server");
    FPort = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(FClient, &TSender::Process, this);
    if (FPort == nullptr || jack_activate(FClient) != 0)
      throw std::runtime_error("the sender cannot start");
  }
  ~TSender() { jack_client_close(FClient); }

  // Sends the message in the next cycle; returns the frame it was sent at.
  uint64_t Send(uint8_t a, uint8_t b, uint8_t c) {
    FMsg[0] = a;
    FMsg[1] = b;
    FMsg[2] = c;
    FSent = false;
    FPending = true;
    while (!FSent) std::this_thread::sleep_for(100us);
    return FFrame;
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<TSender*>(arg);
    void* buffer = jack_port_get_buffer(self->FPort, frames);
    jack_midi_clear_buffer(buffer);
    if (self->FPending.exchange(false)) {
      jack_midi_event_write(buffer, 0, self->FMsg, 3);
      self->FFrame = jack_last_frame_time(self->FClient);
      self->FSent = true;
    }
    return 0;
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  uint8_t FMsg[3] = {};
  std::atomic<bool> FPending{false};
  std::atomic<bool> FSent{false};
  std::atomic<uint64_t> FFrame{0};
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

void Report(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("%-32s no answers\n", what);
    return;
  }
  const auto inOnePeriod = std::count_if(ms.begin(), ms.end(), [](double m) { return m < 1.34; });
  std::printf("%-32s n=%zu  median %.2f ms  p95 %.2f ms  max %.2f ms  in one period %.0f %%\n",
              what, ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.95),
              *std::max_element(ms.begin(), ms.end()),
              100.0 * static_cast<double>(inOnePeriod) / static_cast<double>(ms.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string cli = argc > 2 ? argv[2] : "build/bin/zandrel-cli";
  zandrel::test::TJackServer server(48000, 64);
  zandrel::test::TJackMidiRecorder recorder("bench-recorder");
  TSender sender;
  const double framesPerMs = recorder.SampleRate() / 1000.0;

  const std::string port = recorder.PortName();
  std::vector<std::string> args = {cli,      "key", "--input", "bench-sender:out",
                                   "--port", port,  "--wpm",   "60"};
  std::vector<char*> argvKey;
  for (std::string& a : args) argvKey.push_back(a.data());
  argvKey.push_back(nullptr);
  pid_t child = 0;
  posix_spawn_file_actions_t quiet;  // the keyed text is not wanted here
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&child, cli.c_str(), &quiet, nullptr, argvKey.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", cli.c_str());
    return 1;
  }
  // The program change comes once the output is open; the input opens after it.
  for (int i = 0; i < 200 && recorder.Events().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);

  // Waits for the answer to the message sent at frame From; its latency in ms.
  const auto answer = [&](std::size_t before, uint64_t from) -> double {
    for (int i = 0; i < 2000; ++i) {
      const std::vector<zandrel::test::TJackEvent> events = recorder.Events();
      if (events.size() > before)
        return static_cast<double>(events[before].frame - from) / framesPerMs;
      std::this_thread::sleep_for(1ms);
    }
    return -1;
  };
  std::vector<double> dit, keyDown, keyUp;
  for (int i = 0; i < presses; ++i) {
    // A dit lever pressed on an idle keyer, released at once; the dit and
    // its silence last 40 ms at 60 WPM.
    std::size_t before = recorder.Events().size();
    double ms = answer(before, sender.Send(0x90, 1, 100));
    sender.Send(0x80, 1, 0);
    if (ms >= 0) dit.push_back(ms);
    std::this_thread::sleep_for(60ms);
    // The straight key: its note follows the key both ways.
    before = recorder.Events().size();
    ms = answer(before, sender.Send(0x90, 0, 100));
    if (ms >= 0) keyDown.push_back(ms);
    std::this_thread::sleep_for(15ms);
    before = recorder.Events().size();
    ms = answer(before, sender.Send(0x80, 0, 0));
    if (ms >= 0) keyUp.push_back(ms);
    std::this_thread::sleep_for(40ms);
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);

  std::printf("JACK dummy server, 64 frames at %.0f Hz (one period %.2f ms), %d presses\n",
              recorder.SampleRate(), 64 / framesPerMs, presses);
  Report("dit lever -> note on", dit);
  Report("straight key down -> note on", keyDown);
  Report("straight key up -> note off", keyUp);
  std::printf("server cycles missed (xruns): %d\n", recorder.Xruns());
  return 0;
}
