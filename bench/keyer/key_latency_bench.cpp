// zandrel-bench-key [PRESSES] [PATH/zandrel-cli] [--tone]: the time from a
// paddle press or a straight key's change to the note zandrel-cli key sounds
// for it (with --tone: to the start of the practice tone key sounds on JACK's
// audio, --sound tone), on a JACK server of its own (dummy driver, 64 frames
// at 48 kHz). A sender client
// writes each contact at the start of a cycle and notes that cycle's frame; a
// recorder client notes the frame at which the answering note arrives. Both
// frames are on the server's clock, so the latency is exact to the frame and
// owes nothing to when either program is scheduled. See bench/README.md.
#include <jack/jack.h>
#include <jack/midiport.h>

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
#include "key_process.h"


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

// A JACK client with one audio input port, "bench-tone:in", that notes the
// frame at which each tone starts: the first sample above ONSET after at least
// QUIET frames below it.
class TToneRecorder {
 public:
  static constexpr float ONSET = 0.005f;  // 1 % of the tone's default peak (0.5)
  static constexpr uint64_t QUIET = 240;  // 5 ms at 48 kHz

  TToneRecorder() {
    jack_status_t status;
    FClient = jack_client_open("bench-tone", JackNoStartServer, &status);
    if (FClient == nullptr) throw std::runtime_error("the tone recorder cannot join the server");
    FPort = jack_port_register(FClient, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(FClient, &TToneRecorder::Process, this);
    if (FPort == nullptr || jack_activate(FClient) != 0)
      throw std::runtime_error("the tone recorder cannot start");
  }
  ~TToneRecorder() { jack_client_close(FClient); }

  // Connects the first audio output of the client named Source to the input;
  // false while it has none.
  bool ConnectFrom(const std::string& Source) {
    const char** ports =
        jack_get_ports(FClient, (Source + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const bool ok =
        ports[0] != nullptr && jack_connect(FClient, ports[0], jack_port_name(FPort)) == 0;
    jack_free(ports);
    return ok;
  }

  // The onsets so far.
  std::size_t Count() const { return FCount.load(); }
  uint64_t Onset(std::size_t i) const { return FOnsets[i]; }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<TToneRecorder*>(arg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->FPort, frames));
    const uint64_t first = jack_last_frame_time(self->FClient);
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const uint64_t frame = first + i;
      if (in[i] > ONSET || in[i] < -ONSET) {
        if (frame - self->FLastLoud > QUIET && self->FCount < self->FOnsets.size()) {
          self->FOnsets[self->FCount] = frame;
          self->FCount.fetch_add(1);
        }
        self->FLastLoud = frame;
      }
    }
    return 0;
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  std::vector<uint64_t> FOnsets = std::vector<uint64_t>(100000);
  std::atomic<std::size_t> FCount{0};
  uint64_t FLastLoud = 0;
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
  const bool tone = argc > 3 && std::string(argv[3]) == "--tone";
  zandrel::test::TJackServer server(48000, 64);
  zandrel::test::TJackMidiRecorder recorder("bench-recorder");
  TToneRecorder toneRecorder;
  TSender sender;
  const double framesPerMs = recorder.SampleRate() / 1000.0;

  const std::string port = recorder.PortName();
  std::vector<std::string> args = {"key",   "--input", "bench-sender:out", "--port", port,
                                   "--wpm", "60"};
  if (tone)
    args = {"key",     "--input", "bench-sender:out", "--wpm", "60",
            "--sound", "tone",    "--audio-driver",   "jack"};
  TKeyProcess key(cli, args);
  // The program change comes once the output is open; the input opens after it.
  // The tone's audio output starts before the input too.
  for (int i = 0; i < 200; ++i) {
    if (tone ? toneRecorder.ConnectFrom("zandrel-key") : !recorder.Events().empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(1s);

  // Waits for the answer to the message sent at frame From; its latency in ms.
  const auto answer = [&](std::size_t before, uint64_t from) -> double {
    for (int i = 0; i < 2000; ++i) {
      if (tone) {
        // An onset before the press would be an earlier tone's, heard late.
        if (toneRecorder.Count() > before)
          return toneRecorder.Onset(before) >= from
                     ? static_cast<double>(toneRecorder.Onset(before) - from) / framesPerMs
                     : -1;
        std::this_thread::sleep_for(1ms);
        continue;
      }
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
    const auto count = [&] { return tone ? toneRecorder.Count() : recorder.Events().size(); };
    std::size_t before = count();
    double ms = answer(before, sender.Send(0x90, 1, 100));
    sender.Send(0x80, 1, 0);
    if (ms >= 0) dit.push_back(ms);
    std::this_thread::sleep_for(60ms);
    // The straight key: its note follows the key both ways.
    before = count();
    ms = answer(before, sender.Send(0x90, 0, 100));
    if (ms >= 0) keyDown.push_back(ms);
    std::this_thread::sleep_for(15ms);
    if (tone) {
      sender.Send(0x80, 0, 0);  // the tone's end is its fall: not timed
    } else {
      before = count();
      ms = answer(before, sender.Send(0x80, 0, 0));
      if (ms >= 0) keyUp.push_back(ms);
    }
    std::this_thread::sleep_for(40ms);
  }
  key.Stop();

  std::printf("JACK dummy server, 64 frames at %.0f Hz (one period %.2f ms), %d presses\n",
              recorder.SampleRate(), 64 / framesPerMs, presses);
  if (tone) {
    Report("dit lever -> tone heard", dit);
    Report("straight key down -> tone heard", keyDown);
  } else {
    Report("dit lever -> note on", dit);
    Report("straight key down -> note on", keyDown);
    Report("straight key up -> note off", keyUp);
  }
  std::printf("server cycles missed (xruns): %d\n", recorder.Xruns());
  return 0;
}
