/*
 * Gathers source names from the backend table and opens a source by trying the same table in
 * order. Once a backend's input opens, the wrapper forwards calls to it; until then it reports the
 * requested name and no loss. The fake input runs its handler straight from Feed.
 */
#include "playback/midi_input.h"

#include "playback/midi_output.h"

namespace zandrel {

std::vector<std::string> ListMidiInputs() {
  std::vector<std::string> names;
  // A name listed by two backends appears twice; Open tries the earlier backend first.
  for (const TMidiBackend* backend : MidiBackends())
    if (backend->ListInputs != nullptr)
      for (std::string& name : backend->ListInputs()) names.push_back(std::move(name));
  return names;
}

namespace {

// Tries the backends with inputs in table order and listens to the first
// that opens.
class TDefaultMidiInput final : public TMidiInput {
 public:
  explicit TDefaultMidiInput(std::string Source) : FSource(std::move(Source)) {}
  ~TDefaultMidiInput() override { Close(); }

  bool Open(THandler Handler) override {
    for (const TMidiBackend* backend : MidiBackends()) {
      if (backend->CreateInput == nullptr) continue;
      std::unique_ptr<TMidiInput> input = backend->CreateInput(FSource);
      // Handler is copied for each try, so a failed Open leaves it intact for the next backend.
      if (input && input->Open(Handler)) {
        FOpen = std::move(input);
        return true;
      }
    }
    return false;
  }

  void Close() noexcept override {
    // FOpen stays set, so SourceName still asks that input after Close.
    if (FOpen) FOpen->Close();
  }

  bool Lost() noexcept override { return FOpen && FOpen->Lost(); }
  std::string LostReason() override { return FOpen ? FOpen->LostReason() : std::string(); }
  std::string SourceName() const override { return FOpen ? FOpen->SourceName() : FSource; }

 private:
  std::string FSource;
  std::unique_ptr<TMidiInput> FOpen;
};

}  // namespace

std::unique_ptr<TMidiInput> CreateDefaultMidiInput(const std::string& Source) {
  return std::make_unique<TDefaultMidiInput>(Source);
}

bool TFakeMidiInput::Open(THandler Handler) {
  if (!FCanOpen) return false;
  FHandler = std::move(Handler);
  return true;
}

void TFakeMidiInput::Close() noexcept {
  FHandler = nullptr;
}

// Runs on the caller's thread; without a handler the message is dropped.
void TFakeMidiInput::Feed(std::vector<uint8_t> Msg) {
  if (FHandler) FHandler(Msg);
}

}  // namespace zandrel
