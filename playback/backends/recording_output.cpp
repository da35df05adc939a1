#include "playback/backends/recording_output.h"

namespace zandrel {

bool TRecordingOutput::Open() {
  const auto now = FClock.Now();
  if (!FCanOpen) return false;
  std::lock_guard lock(FMutex);
  FOpen = true;
  FEvents.push_back({TRecordedEvent::TKind::Open, {}, now});
  return true;
}

void TRecordingOutput::Send(std::span<const uint8_t> Msg) noexcept {
  // The time is taken first, so that recording costs nothing of the message's time.
  const auto now = FClock.Now();
  std::function<void(std::span<const uint8_t>)> onSend;
  try {
    std::lock_guard lock(FMutex);
    if (!FOpen) return;  // a message to a closed output is lost, as on a device
    FEvents.push_back({TRecordedEvent::TKind::Send, {Msg.begin(), Msg.end()}, now});
    onSend = FOnSend;
  } catch (...) {
    return;  // out of memory: the message is lost, as a refused one would be
  }
  if (onSend) onSend(Msg);
}

void TRecordingOutput::Close() noexcept {
  const auto now = FClock.Now();
  std::lock_guard lock(FMutex);
  if (!FOpen) return;
  FOpen = false;
  try {
    FEvents.push_back({TRecordedEvent::TKind::Close, {}, now});
  } catch (...) {
  }
}

void TRecordingOutput::SetOnSend(std::function<void(std::span<const uint8_t>)> OnSend) {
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
