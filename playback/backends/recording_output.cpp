#include "playback/backends/recording_output.h"

namespace zandrel {

using std::chrono::steady_clock;

bool TRecordingOutput::Open() {
  const auto now = steady_clock::now();
  if (!FCanOpen) return false;
  std::lock_guard lock(FMutex);
  FOpen = true;
  FEvents.push_back({TRecordedEvent::TKind::Open, 0, {}, now});
  return true;
}

void TRecordingOutput::Send(uint32_t Msg) noexcept {
  // The time is taken first, so that recording costs nothing of the message's time.
  const auto now = steady_clock::now();
  std::function<void(uint32_t)> onSend;
  try {
    uint8_t bytes[3];
    const int count = UnpackShortMsg(Msg, bytes);
    std::lock_guard lock(FMutex);
    if (!FOpen) return;  // a message to a closed output is lost, as on a device
    FEvents.push_back({TRecordedEvent::TKind::Send, Msg, {bytes, bytes + count}, now});
    onSend = FOnSend;
  } catch (...) {
    return;  // out of memory: the message is lost, as a refused one would be
  }
  if (onSend) onSend(Msg);
}

void TRecordingOutput::Close() noexcept {
  const auto now = steady_clock::now();
  std::lock_guard lock(FMutex);
  if (!FOpen) return;
  FOpen = false;
  try {
    FEvents.push_back({TRecordedEvent::TKind::Close, 0, {}, now});
  } catch (...) {
  }
}

void TRecordingOutput::SetOnSend(std::function<void(uint32_t)> OnSend) {
  std::lock_guard lock(FMutex);
  FOnSend = std::move(OnSend);
}

std::vector<TRecordedEvent> TRecordingOutput::Events() const {
  std::lock_guard lock(FMutex);
  return FEvents;
}

std::vector<TRecordedEvent> TRecordingOutput::Messages() const {
  std::vector<TRecordedEvent> sends;
  for (TRecordedEvent& e : Events())
    if (e.Kind == TRecordedEvent::TKind::Send) sends.push_back(std::move(e));
  return sends;
}

bool TRecordingOutput::IsOpen() const {
  std::lock_guard lock(FMutex);
  return FOpen;
}

}  // namespace zandrel
