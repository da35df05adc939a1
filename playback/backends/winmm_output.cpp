// Windows multimedia: the MIDI mapper, which always ends in a synthesizer (the
// built-in one when nothing else is chosen), the 1 ms timer resolution, and
// the midiIn devices as sources (winmm_input.cpp).
#include <windows.h>
// mmsystem.h needs the types that windows.h declares: keep this order.
#include <mmsystem.h>

#include "playback/backends/winmm_input.h"
#include "playback/midi_input.h"
#include "playback/midi_output.h"
#include "playback/timer_resolution.h"

namespace zandrel {

// The device id given to midiOutOpen: the system's MIDI mapper (MIDI_MAPPER).
inline constexpr UINT MIDI_DEVICE = 0xFFFFFFFF;

void BeginTimerResolution() noexcept {
  timeBeginPeriod(1);
}
void EndTimerResolution() noexcept {
  timeEndPeriod(1);
}

namespace {

constexpr const char* WINMM_OUTPUT_NAME = "MIDI Mapper";

class TWinmmOutput final : public TMidiOutput {
 public:
  ~TWinmmOutput() override { Close(); }

  bool Open() override {
    HMIDIOUT handle = nullptr;
    if (midiOutOpen(&handle, MIDI_DEVICE, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    FHandle = handle;
    return true;
  }

  // midiOutShortMsg takes the message packed in a word: status in bits 0-7,
  // the data bytes in bits 8-15 and 16-23. The result is not looked at.
  void Send(std::span<const uint8_t> Msg) noexcept override {
    if (FHandle == nullptr || Msg.empty()) return;
    DWORD packed = 0;
    for (std::size_t i = 0; i < Msg.size() && i < 3; ++i) packed |= DWORD{Msg[i]} << (8 * i);
    midiOutShortMsg(FHandle, packed);
  }

  void Close() noexcept override {
    if (FHandle == nullptr) return;
    midiOutClose(FHandle);
    FHandle = nullptr;
  }

 private:
  HMIDIOUT FHandle = nullptr;
};

std::vector<std::string> ListWinmmOutputs() {
  return {WINMM_OUTPUT_NAME};
}

std::unique_ptr<TMidiOutput> CreateWinmmOutput(const std::string& Port) {
  if (!Port.empty() && Port != WINMM_OUTPUT_NAME) return nullptr;
  return std::make_unique<TWinmmOutput>();
}

}  // namespace

extern const TMidiBackend WINMM_BACKEND;
const TMidiBackend WINMM_BACKEND{"Windows MIDI mapper", &ListWinmmOutputs,
                                 &CreateWinmmOutput,    nullptr,
                                 &ListWinmmInputs,      &CreateWinmmInput};

}  // namespace zandrel
