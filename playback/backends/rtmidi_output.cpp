// System MIDI through RtMidi: the ALSA sequencer and JACK on Linux (CoreMIDI on
// macOS). The default output is the first ALSA sequencer port of a synthesizer
// or an instrument (never "Midi Through", which leads nowhere by itself), else
// the first MIDI input port of a running JACK server. Nothing here starts a
// JACK server or prints: the libraries' own messages are silenced.
#include <RtMidi.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback/midi_output.h"

#if defined(__LINUX_ALSA__)
#include <alsa/asoundlib.h>
#endif
#if defined(__UNIX_JACK__)
#include <jack/jack.h>
#endif

namespace zandrel {

namespace {

constexpr const char* CLIENT_NAME = "Zandrel";
constexpr const char* PORT_NAME = "Morse";

void SilentRtMidiError(RtMidiError::Type, const std::string&, void*) {}

#if defined(__LINUX_ALSA__)
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// Keeps the C libraries under RtMidi from writing to stderr: a missing ALSA
// sequencer or JACK server is an ordinary answer here, not an error to print.
void SilenceLibraries() {
  static const bool done = [] {
#if defined(__LINUX_ALSA__)
    snd_lib_error_set_handler(&SilentAlsaError);
#endif
#if defined(__UNIX_JACK__)
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
#endif
    return true;
  }();
  (void)done;
}

// An RtMidi output of one API, its messages silenced; nullptr when the API is
// not there (no sequencer device, no JACK server).
std::unique_ptr<RtMidiOut> NewRtMidiOut(RtMidi::Api api) {
  SilenceLibraries();
#if defined(__LINUX_ALSA__)
  // RtMidi reports a missing sequencer on stderr before it throws: ask first.
  if (api == RtMidi::LINUX_ALSA) {
    snd_seq_t* probe = nullptr;
    if (snd_seq_open(&probe, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return nullptr;
    snd_seq_close(probe);
  }
#endif
#if defined(__UNIX_JACK__)
  // Likewise for a JACK server that is not running.
  if (api == RtMidi::UNIX_JACK) {
    jack_status_t status;
    jack_client_t* probe = jack_client_open("Zandrel probe", JackNoStartServer, &status);
    if (probe == nullptr) return nullptr;
    jack_client_close(probe);
  }
#endif
  try {
    auto out = std::make_unique<RtMidiOut>(api, CLIENT_NAME);
    out->setErrorCallback(&SilentRtMidiError, nullptr);
    return out;
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

// The port names an output of this API offers now.
std::vector<std::string> PortNames(RtMidiOut& out) {
  std::vector<std::string> names;
  try {
    const unsigned count = out.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(out.getPortName(i));
  } catch (const RtMidiError&) {
  }
  return names;
}

// The APIs tried, in order: the ALSA sequencer (or the platform's own), then JACK.
std::vector<RtMidi::Api> Apis() {
  std::vector<RtMidi::Api> apis;
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  for (const RtMidi::Api api : compiled)
    if (api != RtMidi::UNIX_JACK && api != RtMidi::RTMIDI_DUMMY) apis.push_back(api);
  for (const RtMidi::Api api : compiled)
    if (api == RtMidi::UNIX_JACK) apis.push_back(api);
  return apis;
}

#if defined(__LINUX_ALSA__)
using TSeqHandle = std::unique_ptr<snd_seq_t, decltype(&snd_seq_close)>;

// The "client:port" addresses of the sequencer ports that belong to a
// synthesizer or an instrument and take subscriptions for writing.
std::vector<std::string> AlsaInstrumentAddresses() {
  std::vector<std::string> addresses;
  snd_seq_t* raw = nullptr;
  if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return addresses;
  const TSeqHandle seq(raw, &snd_seq_close);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq.get(), client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM) continue;
    if (std::string(snd_seq_client_info_get_name(client)).starts_with("Midi Through")) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq.get(), port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned type = snd_seq_port_info_get_type(port);
      const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      const unsigned sounding = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
      if ((caps & writable) == writable && (type & sounding) != 0)
        addresses.push_back(std::to_string(id) + ":" +
                            std::to_string(snd_seq_port_info_get_port(port)));
    }
  }
  return addresses;
}
#endif

// The ports the default output may choose on its own, among those of one API.
class TDefaultCandidates {
 public:
  explicit TDefaultCandidates(RtMidi::Api api) : FApi(api) {
#if defined(__LINUX_ALSA__)
    if (api == RtMidi::LINUX_ALSA) FAlsaAddresses = AlsaInstrumentAddresses();
#endif
  }

  bool Contains(const std::string& name) const {
    if (name.starts_with("Midi Through")) return false;
    if (FApi != RtMidi::LINUX_ALSA) return true;
    // RtMidi names an ALSA port "client:port name C:P"; the address is the last word.
    const std::size_t space = name.rfind(' ');
    const std::string address = space == std::string::npos ? name : name.substr(space + 1);
    for (const std::string& a : FAlsaAddresses)
      if (a == address) return true;
    return false;
  }

 private:
  RtMidi::Api FApi;
  std::vector<std::string> FAlsaAddresses;
};

#if defined(__UNIX_JACK__)
// Watches the JACK server and the port a connection plays to. RtMidi does not
// say when the server goes away: it goes on taking messages into a buffer that
// no one reads any more. A client of our own, without ports, hears of it from
// JACK, and of every port that goes, so that the playback can end instead of
// sending into the void for the rest of the text.
class TJackWatch {
 public:
  // Nullptr when no server takes the client.
  static std::unique_ptr<TJackWatch> Start(const std::string& Target) {
    std::unique_ptr<TJackWatch> watch(new TJackWatch(Target));
    jack_status_t status;
    watch->FClient = jack_client_open("Zandrel watch", JackNoStartServer, &status);
    if (watch->FClient == nullptr) return nullptr;
    jack_on_shutdown(
        watch->FClient, [](void* arg) { static_cast<TJackWatch*>(arg)->FServerGone = true; },
        watch.get());
    jack_set_port_registration_callback(
        watch->FClient,
        [](jack_port_id_t, int registered, void* arg) {
          if (!registered) static_cast<TJackWatch*>(arg)->FPortsChanged = true;
        },
        watch.get());
    // Active, or JACK would not tell it of ports going. Without a process
    // callback it has no work in the server's cycles.
    if (jack_activate(watch->FClient) != 0) return nullptr;
    return watch;
  }

  ~TJackWatch() {
    if (FClient != nullptr) jack_client_close(FClient);
  }
  TJackWatch(const TJackWatch&) = delete;
  TJackWatch& operator=(const TJackWatch&) = delete;

  // True once the server has gone, or the target port (looked up again only
  // after a port went away).
  bool Lost() noexcept {
    if (FServerGone) return true;
    if (FPortsChanged.exchange(false) && !FServerGone)
      FPortGone = FPortGone || jack_port_by_name(FClient, FTarget.c_str()) == nullptr;
    return FServerGone || FPortGone;
  }

  // Waits until the server has begun Count more cycles, at most Cap (a server
  // that has gone begins none). A message RtMidi takes leaves in the sending
  // client's next cycle, and a new connection takes effect in a cycle to come:
  // on a server without real-time rights those cycles may come late, so they
  // are counted rather than timed.
  void WaitCycles(unsigned Count, std::chrono::milliseconds Cap) {
    const jack_nframes_t period = jack_get_buffer_size(FClient);
    const jack_nframes_t from = jack_last_frame_time(FClient);
    const auto giveUp = std::chrono::steady_clock::now() + Cap;
    while (!FServerGone &&
           static_cast<jack_nframes_t>(jack_last_frame_time(FClient) - from) < Count * period &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

  std::string Reason() {
    if (!Lost()) return {};
    return FServerGone ? "the JACK server has gone away"
                       : "the JACK port '" + FTarget + "' has gone away";
  }

 private:
  explicit TJackWatch(std::string Target) : FTarget(std::move(Target)) {}

  jack_client_t* FClient = nullptr;
  const std::string FTarget;
  std::atomic<bool> FServerGone{false};
  std::atomic<bool> FPortsChanged{false};
  std::atomic<bool> FPortGone{false};
};
#endif

// The connection kept from one play to the next. Opening a JACK or ALSA client
// takes 10 to 30 ms, longer than a click should wait for its first note, so the
// client and its port stay open after a play and the next play to the same
// port starts at once. Closed when the process ends.
struct TKeptConnection {
  std::mutex mutex;
  RtMidi::Api api = RtMidi::UNSPECIFIED;
  std::string target;  // the port it is connected to
  std::unique_ptr<RtMidiOut> out;
  std::chrono::microseconds delivery{0};  // see DeliveryTime
  bool inUse = false;
#if defined(__UNIX_JACK__)
  std::unique_ptr<TJackWatch> watch;  // over a JACK connection
#endif

  // Waits until what was sent has left: Cycles server cycles over JACK, else the
  // delivery time (and 20 ms more after a new connection, Cycles > 2).
  void WaitForDelivery(unsigned Cycles) {
#if defined(__UNIX_JACK__)
    if (watch) {
      watch->WaitCycles(Cycles, std::chrono::seconds(1));
      return;
    }
#endif
    if (delivery.count() > 0)
      std::this_thread::sleep_for(delivery + std::chrono::milliseconds(Cycles > 2 ? 20 : 0));
  }

  // Closes the client and its watch. A client whose server has gone takes up
  // to a second to close (RtMidi waits for a JACK cycle that never comes).
  void Reset() {
    out.reset();
    target.clear();
#if defined(__UNIX_JACK__)
    watch.reset();
#endif
  }
};

// How long a message may wait before it leaves: RtMidi hands JACK messages to
// the server's next cycle, and a new connection takes effect in a cycle to come;
// two periods and 5 ms cover both. Other APIs send at once.
std::chrono::microseconds DeliveryTime(RtMidi::Api api) {
#if defined(__UNIX_JACK__)
  if (api == RtMidi::UNIX_JACK) {
    jack_status_t status;
    jack_client_t* probe = jack_client_open("Zandrel probe", JackNoStartServer, &status);
    if (probe == nullptr) return std::chrono::microseconds(0);
    const double periodUs =
        1e6 * jack_get_buffer_size(probe) / static_cast<double>(jack_get_sample_rate(probe));
    jack_client_close(probe);
    return std::chrono::microseconds(static_cast<int64_t>(2 * periodUs) + 5000);
  }
#endif
  (void)api;
  return std::chrono::microseconds(0);
}

TKeptConnection& Kept() {
  static TKeptConnection kept;
  return kept;
}

class TRtMidiOutput final : public TMidiOutput {
 public:
  explicit TRtMidiOutput(std::string Port) : FPort(std::move(Port)) {}
  ~TRtMidiOutput() override { Close(); }

  bool Open() override {
    TKeptConnection& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.inUse) return false;  // one playback at a time per process
    FLostReason.clear();
#if defined(__UNIX_JACK__)
    // A kept client whose server or port has gone since is of no more use.
    if (kept.watch && kept.watch->Lost()) kept.Reset();
#endif
    for (const RtMidi::Api api : Apis()) {
      // A kept client may have lost its server; a fresh one looks again.
      for (const bool useKept : {true, false}) {
        if (useKept && !(kept.out && kept.api == api)) continue;
        std::unique_ptr<RtMidiOut> fresh;
        if (!useKept && !(fresh = NewRtMidiOut(api))) break;
        RtMidiOut& out = useKept ? *kept.out : *fresh;
        const std::vector<std::string> names = PortNames(out);
        const TDefaultCandidates candidates(api);
        for (unsigned i = 0; i < names.size(); ++i) {
          if (FPort.empty() ? !candidates.Contains(names[i]) : names[i] != FPort) continue;
          if (!useKept || kept.target != names[i] || !out.isPortOpen()) {
            try {
              if (out.isPortOpen()) out.closePort();
              out.openPort(i, PORT_NAME);
            } catch (const RtMidiError&) {
              return false;
            }
            if (!out.isPortOpen()) return false;
            kept.delivery = DeliveryTime(api);
#if defined(__UNIX_JACK__)
            kept.watch.reset();
            if (api == RtMidi::UNIX_JACK) kept.watch = TJackWatch::Start(names[i]);
#endif
            // Messages sent before the new connection is in effect would be lost.
            kept.WaitForDelivery(3);
          }
          if (!useKept) kept.out = std::move(fresh);  // the client kept before is closed here
#if defined(__UNIX_JACK__)
          if (api != RtMidi::UNIX_JACK) kept.watch.reset();
          FWatch = kept.watch.get();
#endif
          kept.api = api;
          kept.target = names[i];
          kept.inUse = true;
          FOut = kept.out.get();
          return true;
        }
        if (useKept) kept.Reset();
      }
    }
    return false;
  }

  void Send(uint32_t Msg) noexcept override {
    uint8_t bytes[3];
    const int count = UnpackShortMsg(Msg, bytes);
    if (FOut == nullptr || count == 0 || Lost()) return;
    try {
      FOut->sendMessage(bytes, static_cast<size_t>(count));
    } catch (...) {
      // A refused message is lost; the playback keeps its time.
    }
  }

  // Every note is off by now; the connection stays for the next play, unless
  // it was lost.
  void Close() noexcept override {
    if (FOut == nullptr) return;
    TKeptConnection& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (Lost()) {
#if defined(__UNIX_JACK__)
      FLostReason = FWatch->Reason();
#endif
      kept.Reset();
    } else {
      // The last messages (the final note off) leave before the caller goes on,
      // which may be the end of the process.
      kept.WaitForDelivery(2);
    }
    kept.inUse = false;
    FOut = nullptr;
#if defined(__UNIX_JACK__)
    FWatch = nullptr;
#endif
  }

  bool Lost() const noexcept override {
#if defined(__UNIX_JACK__)
    if (FWatch != nullptr) return FWatch->Lost();
#endif
    return !FLostReason.empty();
  }

  std::string LostReason() const override {
#if defined(__UNIX_JACK__)
    if (FWatch != nullptr) return FWatch->Reason();
#endif
    return FLostReason;
  }

 private:
  std::string FPort;
  RtMidiOut* FOut = nullptr;
#if defined(__UNIX_JACK__)
  TJackWatch* FWatch = nullptr;  // the kept connection's, while open over JACK
#endif
  std::string FLostReason;  // kept when the output is closed
};

std::vector<std::string> ListRtMidiOutputs() {
  std::vector<std::string> names;
  for (const RtMidi::Api api : Apis())
    if (std::unique_ptr<RtMidiOut> out = NewRtMidiOut(api))
      for (std::string& name : PortNames(*out)) names.push_back(std::move(name));
  return names;
}

void CloseKeptRtMidi() {
  TKeptConnection& kept = Kept();
  std::lock_guard lock(kept.mutex);
  if (kept.inUse) return;
  kept.Reset();
}

std::unique_ptr<TMidiOutput> CreateRtMidiOutput(const std::string& Port) {
  return std::make_unique<TRtMidiOutput>(Port);
}

}  // namespace

extern const TMidiBackend RTMIDI_BACKEND;
const TMidiBackend RTMIDI_BACKEND{"RtMidi", &ListRtMidiOutputs, &CreateRtMidiOutput,
                                  &CloseKeptRtMidi};

}  // namespace zandrel
