#include "playback/midi_output.h"

namespace zandrel {

int UnpackShortMsg(uint32_t Msg, uint8_t (&Bytes)[3]) noexcept {
  const uint8_t status = static_cast<uint8_t>(Msg & 0xFF);
  if (status < 0x80) return 0;
  Bytes[0] = status;
  Bytes[1] = static_cast<uint8_t>((Msg >> 8) & 0xFF);
  Bytes[2] = static_cast<uint8_t>((Msg >> 16) & 0xFF);
  switch (status & 0xF0) {
    case 0xC0:  // program change
    case 0xD0:  // channel pressure
      return 2;
    case 0xF0:  // system messages: the few with data are not sent by the player
      return status == 0xF1 || status == 0xF3 ? 2 : status == 0xF2 ? 3 : 1;
    default:
      return 3;
  }
}

void CloseKeptMidiOutputs() {
  for (const TMidiBackend* backend : MidiBackends())
    if (backend->CloseKept != nullptr) backend->CloseKept();
}

std::vector<std::string> ListMidiOutputs() {
  std::vector<std::string> names;
  for (const TMidiBackend* backend : MidiBackends())
    for (std::string& name : backend->ListOutputs()) names.push_back(std::move(name));
  return names;
}

namespace {

// Tries the backends in table order and plays to the first that opens.
class TDefaultMidiOutput final : public TMidiOutput {
 public:
  explicit TDefaultMidiOutput(std::string Port) : FPort(std::move(Port)) {}

  bool Open() override {
    FLostReason.clear();
    for (const TMidiBackend* backend : MidiBackends()) {
      std::unique_ptr<TMidiOutput> output = backend->CreateOutput(FPort);
      if (output && output->Open()) {
        FOpen = std::move(output);
        return true;
      }
    }
    return false;
  }

  void Send(uint32_t Msg) noexcept override {
    if (FOpen) FOpen->Send(Msg);
  }

  // Once closed, a lost output stays lost, so that its caller can still ask why.
  void Close() noexcept override {
    if (FOpen) {
      try {
        FLostReason = FOpen->LostReason();
      } catch (...) {
        FLostReason = FOpen->Lost() ? "the output has gone away" : "";
      }
      FOpen->Close();
    }
    FOpen.reset();
  }

  bool Lost() const noexcept override { return FOpen ? FOpen->Lost() : !FLostReason.empty(); }

  std::string LostReason() const override { return FOpen ? FOpen->LostReason() : FLostReason; }

 private:
  std::string FPort;
  std::unique_ptr<TMidiOutput> FOpen;
  std::string FLostReason;
};

}  // namespace

std::unique_ptr<TMidiOutput> CreateDefaultMidiOutput(const std::string& Port) {
  return std::make_unique<TDefaultMidiOutput>(Port);
}

}  // namespace zandrel
