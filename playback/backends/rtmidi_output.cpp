// System MIDI through RtMidi: the ALSA sequencer and JACK on Linux (CoreMIDI on
// macOS). The default output is the first ALSA sequencer port of a synthesizer
// or an instrument (never "Midi Through", which leads nowhere by itself), else
// the first MIDI input port of a running JACK server. Nothing here starts a
// JACK server or prints: the libraries' own messages are silenced. What is
// particular to ALSA and to JACK is in rtmidi_alsa.cpp and rtmidi_jack.cpp.
#include <RtMidi.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback/backends/rtmidi_parts.h"
#include "playback/midi_input.h"
#include "playback/midi_output.h"

namespace zandrel {

namespace {

using namespace rtmidi_parts;

constexpr const char* CLIENT_NAME = "Zandrel";
constexpr const char* PORT_NAME = "Morse";

void SilentRtMidiError(RtMidiError::Type, const std::string&, void*) {}

// Keeps the C libraries under RtMidi from writing to stderr: a missing ALSA
// sequencer or JACK server is an ordinary answer here, not an error to print.
void SilenceLibraries() {
  static const bool done = [] {
    SilenceAlsa();
    SilenceJack();
    return true;
  }();
  (void)done;
}

// An RtMidi output of one API, its messages silenced; nullptr when the API is
// not there (no sequencer device, no JACK server). RtMidi reports a missing
// sequencer or server on stderr before it throws: ask first.
std::unique_ptr<RtMidiOut> NewRtMidiOut(RtMidi::Api api) {
  SilenceLibraries();
  if (api == RtMidi::LINUX_ALSA && !AlsaSequencerThere()) return nullptr;
  if (api == RtMidi::UNIX_JACK && !JackServerRunning()) return nullptr;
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

// The ports the default output may choose on its own, among those of one API.
class TDefaultCandidates {
 public:
  explicit TDefaultCandidates(RtMidi::Api api) : FApi(api) {
    if (api == RtMidi::LINUX_ALSA) FAlsaAddresses = AlsaInstrumentAddresses();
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

// An output is done with. RtMidi (5.0) deletes the ring buffer of an output
// over JACK before it closes the output's JACK client, whose process callback
// may be reading that buffer at the moment: on a loaded machine the callback is
// held up in the middle long enough, and the process crashes there. So an
// output over JACK is not deleted while its server runs: its port is closed
// (RtMidi's callback then returns at once without touching the buffer) and the
// output, with its client and without a port, is put in Retired until the
// process ends. One whose server has gone runs no more callbacks and is
// deleted; so are outputs of other APIs. (A JACK output that never had a port
// open, as those that only list the ports, is safe to delete: without a port
// RtMidi's callback does nothing.)
void Retire(std::unique_ptr<RtMidiOut> Out, RtMidi::Api Api, bool ServerGone,
            std::vector<std::unique_ptr<RtMidiOut>>& Retired) {
  if (!Out || Api != RtMidi::UNIX_JACK || ServerGone) return;
  try {
    Out->closePort();
  } catch (const RtMidiError&) {
  }
  Retired.push_back(std::move(Out));
}

// The connection kept from one play to the next. Opening a JACK or ALSA client
// takes 10 to 30 ms, longer than a click should wait for its first note, so the
// client and its port stay open after a play and the next play to the same
// port starts at once. Never deleted: it lives until the process ends, when the
// system closes what it holds (deleting it at exit would delete an RtMidi
// output over JACK under its running callback, see Retire).
struct TKeptConnection {
  std::mutex mutex;
  RtMidi::Api api = RtMidi::UNSPECIFIED;
  std::string target;  // the port it is connected to
  std::unique_ptr<RtMidiOut> out;
  std::chrono::microseconds delivery{0};  // how long a message may wait before it leaves
  std::unique_ptr<TJackWatch> watch;      // over a JACK connection
  bool inUse = false;
  std::vector<std::unique_ptr<RtMidiOut>> retired;  // see Retire

  // Hands the client over to Retire and takes Next (or none) in its place.
  void Replace(std::unique_ptr<RtMidiOut> Next) {
    Retire(std::move(out), api, watch && watch->ServerGone(), retired);
    out = std::move(Next);
  }

  // Waits until what was sent has left: Cycles server cycles over JACK, else the
  // delivery time (and 20 ms more after a new connection, Cycles > 2).
  void WaitForDelivery(unsigned Cycles) {
    if (watch) {
      watch->WaitCycles(Cycles, std::chrono::seconds(1));
      return;
    }
    if (delivery.count() > 0)
      std::this_thread::sleep_for(delivery + std::chrono::milliseconds(Cycles > 2 ? 20 : 0));
  }

  // Closes the client (see Retire) and its watch. A client whose server has
  // gone takes up to a second to close (RtMidi waits for a JACK cycle that
  // never comes).
  void Reset() {
    Replace(nullptr);
    target.clear();
    watch.reset();
  }
};

TKeptConnection& Kept() {
  static TKeptConnection& kept = *new TKeptConnection;
  return kept;
}

// A port of an RtMidi output: its index now and its name.
struct TPort {
  unsigned index;
  std::string name;
};

class TRtMidiOutput final : public TMidiOutput {
 public:
  explicit TRtMidiOutput(std::string Port) : FPort(std::move(Port)) {}
  ~TRtMidiOutput() override { Close(); }

  // Tries the APIs in order: on each, the kept client first (its server may
  // have gone since, so a fresh client looks again), then a fresh client.
  bool Open() override {
    TKeptConnection& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.inUse) return false;  // one playback at a time per process
    FLostReason.clear();
    // A kept client whose server or port has gone since is of no more use.
    if (kept.watch && kept.watch->Lost()) kept.Reset();
    for (const RtMidi::Api api : Apis()) {
      if (kept.out && kept.api == api) {
        if (const std::optional<TPort> port = FindPort(*kept.out, api))
          return Connect(kept, api, *port, nullptr);
        kept.Reset();
      }
      std::unique_ptr<RtMidiOut> fresh = NewRtMidiOut(api);
      if (!fresh) continue;
      if (const std::optional<TPort> port = FindPort(*fresh, api))
        return Connect(kept, api, *port, std::move(fresh));
    }
    return false;
  }

  void Send(std::span<const uint8_t> Msg) noexcept override {
    if (FOut == nullptr || Msg.empty() || Lost()) return;
    try {
      FOut->sendMessage(Msg.data(), Msg.size());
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
      if (FWatch != nullptr) FLostReason = FWatch->Reason();
      kept.Reset();
    } else {
      // The last messages (the final note off) leave before the caller goes on,
      // which may be the end of the process.
      kept.WaitForDelivery(2);
    }
    kept.inUse = false;
    FOut = nullptr;
    FWatch = nullptr;
  }

  bool Lost() const noexcept override {
    if (FWatch != nullptr) return FWatch->Lost();
    return !FLostReason.empty();
  }

  std::string LostReason() const override {
    if (FWatch != nullptr) return FWatch->Reason();
    return FLostReason;
  }

 private:
  // The port this output plays to among those Out offers: the one named, or
  // the first the default output may choose.
  std::optional<TPort> FindPort(RtMidiOut& Out, RtMidi::Api api) const {
    const std::vector<std::string> names = PortNames(Out);
    const TDefaultCandidates candidates(api);
    for (unsigned i = 0; i < names.size(); ++i)
      if (FPort.empty() ? candidates.Contains(names[i]) : names[i] == FPort)
        return TPort{i, names[i]};
    return std::nullopt;
  }

  // Plays to Port through the kept client, or through Fresh, which then
  // becomes the kept one (the client kept before is closed). A kept client
  // already connected to Port is used as it is.
  bool Connect(TKeptConnection& kept, RtMidi::Api api, const TPort& Port,
               std::unique_ptr<RtMidiOut> Fresh) {
    if (Fresh) {
      // The client kept before goes with its own watch, which knows its server.
      kept.Replace(std::move(Fresh));
      kept.target.clear();
      kept.watch.reset();
    }
    RtMidiOut& out = *kept.out;
    kept.api = api;
    if (kept.target != Port.name || !out.isPortOpen()) {
      kept.target.clear();
      try {
        if (out.isPortOpen()) out.closePort();
        out.openPort(Port.index, PORT_NAME);
      } catch (const RtMidiError&) {
        return false;
      }
      if (!out.isPortOpen()) return false;
      const bool jack = api == RtMidi::UNIX_JACK;
      kept.delivery = jack ? JackDeliveryTime() : std::chrono::microseconds(0);
      kept.watch.reset();
      if (jack) kept.watch = StartJackWatch(Port.name);
      // Messages sent before the new connection is in effect would be lost.
      kept.WaitForDelivery(3);
    }
    kept.target = Port.name;
    kept.inUse = true;
    FOut = kept.out.get();
    FWatch = kept.watch.get();
    return true;
  }

  std::string FPort;
  RtMidiOut* FOut = nullptr;
  TJackWatch* FWatch = nullptr;  // the kept connection's, while open over JACK
  std::string FLostReason;       // kept when the output is closed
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
const TMidiBackend RTMIDI_BACKEND{"RtMidi",         &ListRtMidiOutputs, &CreateRtMidiOutput,
                                  &CloseKeptRtMidi, &ListRtMidiInputs,  &CreateRtMidiInput};

}  // namespace zandrel
