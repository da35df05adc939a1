// System MIDI sources through RtMidi: the ALSA sequencer and JACK on Linux
// (CoreMIDI on macOS), as the RtMidi output sees them. Nothing here starts a
// JACK server or prints.
#include <RtMidi.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/backends/rtmidi_parts.h"
#include "playback/midi_input.h"

namespace zandrel {

namespace {

using namespace rtmidi_parts;

constexpr const char* CLIENT_NAME = "Zandrel";
constexpr const char* PORT_NAME = "Keyer";

void SilentRtMidiError(RtMidiError::Type, const std::string&, void*) {}

// An RtMidi input of one API, its messages silenced; nullptr when the API is
// not there (RtMidi would print before throwing: ask first).
std::unique_ptr<RtMidiIn> NewRtMidiIn(RtMidi::Api Api) {
  SilenceAlsa();
  SilenceJack();
  if (Api == RtMidi::LINUX_ALSA && !AlsaSequencerThere()) return nullptr;
  if (Api == RtMidi::UNIX_JACK && !JackServerRunning()) return nullptr;
  try {
    auto in = std::make_unique<RtMidiIn>(Api, CLIENT_NAME);
    in->setErrorCallback(&SilentRtMidiError, nullptr);
    return in;
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

// The ALSA sequencer (or the platform's own API) first, then JACK.
std::vector<RtMidi::Api> InputApis() {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  std::vector<RtMidi::Api> apis;
  for (const RtMidi::Api api : compiled)
    if (api != RtMidi::UNIX_JACK && api != RtMidi::RTMIDI_DUMMY) apis.push_back(api);
  for (const RtMidi::Api api : compiled)
    if (api == RtMidi::UNIX_JACK) apis.push_back(api);
  return apis;
}

bool OwnPort(const std::string& Name) {
  return Name.starts_with(CLIENT_NAME);
}

// Of the sources the default input may take: not Zandrel's own, not ALSA's
// "Midi Through", which only passes on what another program sends it.
bool DefaultCandidate(const std::string& Name) {
  return !OwnPort(Name) && !Name.starts_with("Midi Through");
}

std::vector<std::string> SourceNames(RtMidiIn& In) {
  std::vector<std::string> names;
  try {
    const unsigned count = In.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(In.getPortName(i));
  } catch (const RtMidiError&) {
  }
  return names;
}

// Inputs over JACK are not deleted while the server runs (RtMidi frees what
// its process callback reads before it closes the client): their port is
// closed and they stay here until the process ends.
std::vector<std::unique_ptr<RtMidiIn>>& Retired() {
  static auto& retired = *new std::vector<std::unique_ptr<RtMidiIn>>;
  return retired;
}

class TRtMidiInput final : public TMidiInput {
 public:
  explicit TRtMidiInput(std::string Source) : FSource(std::move(Source)) {}
  ~TRtMidiInput() override { Close(); }

  bool Open(THandler Handler) override {
    for (const RtMidi::Api api : InputApis()) {
      std::unique_ptr<RtMidiIn> in = NewRtMidiIn(api);
      if (!in) continue;
      const std::vector<std::string> names = SourceNames(*in);
      for (unsigned i = 0; i < names.size(); ++i) {
        if (FSource.empty() ? !DefaultCandidate(names[i]) : names[i] != FSource) continue;
        {
          std::lock_guard lock(FMutex);
          FHandler = std::move(Handler);
        }
        try {
          in->ignoreTypes(true, true, true);
          in->setCallback(&TRtMidiInput::Received, this);
          in->openPort(i, PORT_NAME);
        } catch (const RtMidiError&) {
          return false;
        }
        if (!in->isPortOpen()) return false;
        FApi = api;
        FName = names[i];
        FIn = std::move(in);
        if (api == RtMidi::UNIX_JACK) FWatch = StartJackWatch(FName);
        FCheck = {};
        return true;
      }
    }
    return false;
  }

  void Close() noexcept override {
    {
      std::lock_guard lock(FMutex);
      FHandler = nullptr;
    }
    if (!FIn) return;
    try {
      FIn->closePort();
    } catch (...) {
    }
    if (FApi == RtMidi::UNIX_JACK && !(FWatch && FWatch->ServerGone()))
      Retired().push_back(std::move(FIn));
    FIn.reset();
    FWatch.reset();
  }

  bool Lost() noexcept override {
    if (!FIn) return !FLostReason.empty();
    if (!FLostReason.empty()) return true;
    if (FWatch) {
      if (FWatch->Lost()) FLostReason = FWatch->Reason();
      return !FLostReason.empty();
    }
    // On the ALSA sequencer the source's port is looked for again.
    if (FApi == RtMidi::LINUX_ALSA && FCheck.Lost(FName, [this] {
          const std::size_t space = FName.rfind(' ');
          return AlsaPortThere(space == std::string::npos ? FName : FName.substr(space + 1));
        }))
      FLostReason = FCheck.Reason();
    return !FLostReason.empty();
  }

  std::string LostReason() override {
    Lost();
    return FLostReason;
  }

  std::string SourceName() const override { return FName.empty() ? FSource : FName; }

 private:
  static void Received(double, std::vector<unsigned char>* Msg, void* Self) {
    auto* input = static_cast<TRtMidiInput*>(Self);
    if (Msg == nullptr || Msg->empty()) return;
    std::lock_guard lock(input->FMutex);
    if (input->FHandler) input->FHandler(std::span<const uint8_t>(Msg->data(), Msg->size()));
  }

  std::string FSource;
  std::string FName;
  RtMidi::Api FApi = RtMidi::UNSPECIFIED;
  std::unique_ptr<RtMidiIn> FIn;
  std::unique_ptr<TJackWatch> FWatch;
  std::mutex FMutex;
  THandler FHandler;
  std::string FLostReason;
  TSourceCheck FCheck;
};

}  // namespace

std::vector<std::string> ListRtMidiInputs() {
  std::vector<std::string> names;
  for (const RtMidi::Api api : InputApis())
    if (std::unique_ptr<RtMidiIn> in = NewRtMidiIn(api))
      for (std::string& name : SourceNames(*in))
        if (!OwnPort(name)) names.push_back(std::move(name));
  return names;
}

std::unique_ptr<TMidiInput> CreateRtMidiInput(const std::string& Source) {
  return std::make_unique<TRtMidiInput>(Source);
}

}  // namespace zandrel
