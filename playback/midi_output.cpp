#include "playback/midi_output.h"

#include "playback/backend_module.h"

namespace zandrel {

int ShortMessageSize(uint8_t status) noexcept {
  if (status < 0x80) return 0;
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

namespace {

// The backend of one entry of the table, its module loaded on first use;
// nullptr when the module is missing.
const TMidiBackend* SlotBackend(const TBackendSlot& slot) {
  return slot.Linked != nullptr ? slot.Linked : LoadBackendModule(slot.Module);
}

}  // namespace

const std::vector<const TMidiBackend*>& MidiBackends() {
  static const std::vector<const TMidiBackend*> table = [] {
    std::vector<const TMidiBackend*> backends;
    for (const TBackendSlot& slot : BackendSlots())
      if (const TMidiBackend* backend = SlotBackend(slot)) backends.push_back(backend);
    return backends;
  }();
  return table;
}

// A module that was never loaded keeps nothing open: nothing is loaded here.
void CloseKeptMidiOutputs() {
  for (const TBackendSlot& slot : BackendSlots()) {
    const TMidiBackend* backend =
        slot.Linked != nullptr ? slot.Linked : LoadedBackendModule(slot.Module);
    if (backend != nullptr && backend->CloseKept != nullptr) backend->CloseKept();
  }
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
    // A module is loaded only when the backends before it have no output, so
    // that a play on the first one does not wait for the others to load.
    for (const TBackendSlot& slot : BackendSlots()) {
      const TMidiBackend* backend = SlotBackend(slot);
      if (backend == nullptr) continue;
      std::unique_ptr<TMidiOutput> output = backend->CreateOutput(FPort);
      if (output && output->Open()) {
        FOpen = std::move(output);
        return true;
      }
    }
    return false;
  }

  void Send(std::span<const uint8_t> Msg) noexcept override {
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
