#include "playback/midi_output.h"

#include <atomic>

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
// True once the backend table has been built (and its modules loaded).
std::atomic<bool> tableBuilt{false};
}  // namespace

const std::vector<const TMidiBackend*>& MidiBackends() {
  static const std::vector<const TMidiBackend*> table = [] {
    std::vector<const TMidiBackend*> backends;
    for (const TBackendSlot& slot : BackendSlots()) {
      if (slot.Linked != nullptr)
        backends.push_back(slot.Linked);
      else if (const TMidiBackend* loaded = LoadBackendModule(slot.Module))
        backends.push_back(loaded);
    }
    tableBuilt = true;
    return backends;
  }();
  return table;
}

// Backends that were never loaded keep nothing open: nothing is loaded here.
void CloseKeptMidiOutputs() {
  if (!tableBuilt) return;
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
