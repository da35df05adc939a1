// The recording sink: an output that keeps every message it is sent, with its
// time on the steady clock, and every open and close. Tests play into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "playback/midi_output.h"

namespace zandrel {

// One thing that happened to a recording output.
struct TRecordedEvent {
  enum class TKind { Open, Send, Close };
  TKind Kind;
  uint32_t Msg;                // packed, as sent (Send only)
  std::vector<uint8_t> Bytes;  // the bytes on the wire (Send only)
  std::chrono::steady_clock::time_point Time;
};

class TRecordingOutput final : public TMidiOutput {
 public:
  // CanOpen false makes every Open fail, as an absent device does.
  explicit TRecordingOutput(bool CanOpen = true) : FCanOpen(CanOpen) {}

  bool Open() override;
  void Send(uint32_t Msg) noexcept override;
  void Close() noexcept override;

  // Called after each Send is recorded, with the message (on the player's thread).
  void SetOnSend(std::function<void(uint32_t)> OnSend);

  // A copy of everything recorded so far; safe from any thread.
  std::vector<TRecordedEvent> Events() const;
  // The Send events only.
  std::vector<TRecordedEvent> Messages() const;
  bool IsOpen() const;

 private:
  const bool FCanOpen;
  mutable std::mutex FMutex;
  bool FOpen = false;
  std::vector<TRecordedEvent> FEvents;
  std::function<void(uint32_t)> FOnSend;
};

}  // namespace zandrel
