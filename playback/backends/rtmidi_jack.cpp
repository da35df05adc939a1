// The RtMidi backend's JACK part: the server probe, its silenced messages, the
// delivery time of a message, and the watch that tells when the server or the
// port played to has gone away.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "playback/backends/rtmidi_parts.h"

namespace zandrel::rtmidi_parts {

namespace {

// A client of our own that only asks the server a question; nullptr when no
// server runs (none is started).
jack_client_t* OpenProbe() {
  jack_status_t status;
  return jack_client_open("Zandrel probe", JackNoStartServer, &status);
}

// RtMidi does not say when the server goes away: it goes on taking messages
// into a buffer that no one reads any more. A client of our own, without ports,
// hears of it from JACK, and of every port that goes, so that the playback can
// end instead of sending into the void for the rest of the text.
class TJackServerWatch final : public TJackWatch {
 public:
  explicit TJackServerWatch(std::string Target) : FTarget(std::move(Target)) {}
  ~TJackServerWatch() override {
    if (FClient != nullptr) jack_client_close(FClient);
  }
  TJackServerWatch(const TJackServerWatch&) = delete;
  TJackServerWatch& operator=(const TJackServerWatch&) = delete;

  bool Start() {
    jack_status_t status;
    FClient = jack_client_open("Zandrel watch", JackNoStartServer, &status);
    if (FClient == nullptr) return false;
    jack_on_shutdown(
        FClient, [](void* arg) { static_cast<TJackServerWatch*>(arg)->FServerGone = true; }, this);
    jack_set_port_registration_callback(
        FClient,
        [](jack_port_id_t, int registered, void* arg) {
          if (!registered) static_cast<TJackServerWatch*>(arg)->FPortsChanged = true;
        },
        this);
    // Active, or JACK would not tell it of ports going. Without a process
    // callback it has no work in the server's cycles.
    return jack_activate(FClient) == 0;
  }

  bool ServerGone() const noexcept override { return FServerGone; }

  // The target port is looked up again only after a port went away.
  bool Lost() noexcept override {
    if (FServerGone) return true;
    if (FPortsChanged.exchange(false) && !FServerGone)
      FPortGone = FPortGone || jack_port_by_name(FClient, FTarget.c_str()) == nullptr;
    return FServerGone || FPortGone;
  }

  std::string Reason() override {
    if (!Lost()) return {};
    return FServerGone ? "the JACK server has gone away"
                       : "the JACK port '" + FTarget + "' has gone away";
  }

  // A message RtMidi takes leaves in the sending client's next cycle, and a new
  // connection takes effect in a cycle to come: on a server without real-time
  // rights those cycles may come late, so they are counted rather than timed.
  // A server that has gone begins none.
  void WaitCycles(unsigned Count, std::chrono::milliseconds Cap) override {
    const jack_nframes_t period = jack_get_buffer_size(FClient);
    const jack_nframes_t from = jack_last_frame_time(FClient);
    const auto giveUp = std::chrono::steady_clock::now() + Cap;
    while (!FServerGone &&
           static_cast<jack_nframes_t>(jack_last_frame_time(FClient) - from) < Count * period &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

 private:
  jack_client_t* FClient = nullptr;
  const std::string FTarget;
  std::atomic<bool> FServerGone{false};
  std::atomic<bool> FPortsChanged{false};
  std::atomic<bool> FPortGone{false};
};

}  // namespace

void SilenceJack() {
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
}

bool JackServerRunning() {
  jack_client_t* probe = OpenProbe();
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

// RtMidi hands JACK messages to the server's next cycle, and a new connection
// takes effect in a cycle to come; two periods and 5 ms cover both.
std::chrono::microseconds JackDeliveryTime() {
  jack_client_t* probe = OpenProbe();
  if (probe == nullptr) return std::chrono::microseconds(0);
  const double periodUs =
      1e6 * jack_get_buffer_size(probe) / static_cast<double>(jack_get_sample_rate(probe));
  jack_client_close(probe);
  return std::chrono::microseconds(static_cast<int64_t>(2 * periodUs) + 5000);
}

std::unique_ptr<TJackWatch> StartJackWatch(const std::string& Target) {
  auto watch = std::make_unique<TJackServerWatch>(Target);
  if (!watch->Start()) return nullptr;
  return watch;
}

}  // namespace zandrel::rtmidi_parts
