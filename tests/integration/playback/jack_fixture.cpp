#include "jack_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zandrel::test {

TJackServer::TJackServer(int SampleRate, int PeriodFrames)
    : FSampleRate(SampleRate), FPeriodFrames(PeriodFrames) {
  FName = "zandrel-test-" + std::to_string(getpid()) + "-" +
          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
  Start();
}

void TJackServer::Start() {
  // No realtime scheduling: tests run without its rights, and need none.
  const std::string rate = std::to_string(FSampleRate);
  const std::string period = std::to_string(FPeriodFrames);
  const pid_t parent = getpid();
  std::fflush(nullptr);  // or the child would write out the parent's buffered output again
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork for jackd");
  if (pid == 0) {
    // The server goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    // What jackd says (its xruns, late clients) is kept only when asked for.
    const char* log = getenv("ZANDREL_TEST_JACKD_LOG");
    freopen(log != nullptr ? log : "/dev/null", "a", stdout);
    freopen(log != nullptr ? log : "/dev/null", "a", stderr);
    execlp("jackd", "jackd", "--no-realtime", "-n", FName.c_str(), "-d", "dummy", "-r",
           rate.c_str(), "-p", period.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  FPid = pid;
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < giveUp) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      throw std::runtime_error(
          "jackd ended at start: is jackd2 installed? (JACK also refuses to start when its "
          "registry of servers in /dev/shm is full of servers that were killed)");
    }
    jack_status_t st;
    if (jack_client_t* probe = jack_client_open("zandrel-probe", JackNoStartServer, &st)) {
      jack_client_close(probe);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  throw std::runtime_error("jackd did not start within 10 s");
}

TJackServer::~TJackServer() {
  Stop();
  if (FKilled) {
    // A killed server keeps its entry in JACK's registry of servers, which has
    // room for 8: a server of the same name takes the entry over and gives it
    // back when it ends normally.
    try {
      Start();
      Stop();
    } catch (const std::exception&) {
    }
    // What a killed server and its clients leave in /dev/shm under its name.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("jack_sem.0_" + FName + "_") || name.starts_with("jack_" + FName + "_"))
        std::filesystem::remove(entry.path(), ec);
    }
  }
}

void TJackServer::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  FKilled = true;
}

void TJackServer::Stop() {
  if (FPid <= 0) return;
  // A server that is killed leaves its entry in JACK's registry of servers,
  // which has room for only a few: give it time to end by itself.
  kill(FPid, SIGTERM);
  for (int i = 0; i < 750; ++i) {
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

TJackMidiRecorder::TJackMidiRecorder(const std::string& ClientName) {
  jack_status_t status;
  FClient = jack_client_open(ClientName.c_str(), JackNoStartServer, &status);
  if (FClient == nullptr) throw std::runtime_error("cannot open the recording JACK client");
  FPort = jack_port_register(FClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_xrun_callback(
      FClient,
      [](void* arg) {
        ++static_cast<TJackMidiRecorder*>(arg)->FXruns;
        return 0;
      },
      this);
  if (FPort == nullptr || jack_set_process_callback(FClient, &Process, this) != 0 ||
      jack_activate(FClient) != 0) {
    jack_client_close(FClient);
    throw std::runtime_error("cannot set up the recording JACK client");
  }
}

TJackMidiRecorder::~TJackMidiRecorder() {
  jack_deactivate(FClient);
  jack_client_close(FClient);
}

std::string TJackMidiRecorder::PortName() const {
  return jack_port_name(FPort);
}

double TJackMidiRecorder::SampleRate() const {
  return jack_get_sample_rate(FClient);
}

int TJackMidiRecorder::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TJackMidiRecorder*>(arg);
  void* buffer = jack_port_get_buffer(self->FPort, frames);
  jack_nframes_t start = 0;
  jack_time_t startUsecs = 0, nextUsecs = 0;
  float periodUsecs = 0;
  jack_get_cycle_times(self->FClient, &start, &startUsecs, &nextUsecs, &periodUsecs);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    const std::size_t n = self->FCount.load(std::memory_order_relaxed);
    if (n >= CAPACITY) break;
    TSlot& slot = self->FSlots[n];
    slot.frame = uint64_t{start} + event.time;
    slot.usecs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    slot.frameUsecs =
        startUsecs + static_cast<uint64_t>(std::llround(event.time * double(periodUsecs) / frames));
    slot.size = static_cast<uint8_t>(event.size < 3 ? event.size : 3);
    for (uint8_t k = 0; k < slot.size; ++k) slot.data[k] = event.buffer[k];
    self->FCount.store(n + 1, std::memory_order_release);
  }
  return 0;
}

std::vector<TJackEvent> TJackMidiRecorder::Events() const {
  const std::size_t n = FCount.load(std::memory_order_acquire);
  std::vector<TJackEvent> events;
  for (std::size_t i = 0; i < n; ++i)
    events.push_back({FSlots[i].frame,
                      FSlots[i].usecs,
                      {FSlots[i].data, FSlots[i].data + FSlots[i].size},
                      FSlots[i].frameUsecs});
  return events;
}

}  // namespace zandrel::test
