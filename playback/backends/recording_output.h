// The recording sink: an output that keeps every message it is sent, with its
// time on the player's clock, and every open and close. Tests play into it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "playback/midi_output.h"
#include "playback/play_clock.h"

namespace zandrel {

// One thing that happened to a recording output.
struct TRecordedEvent {
  enum class TKind { Open, Send, Close };
  TKind Kind;
  std::vector<uint8_t> Bytes;  // the bytes on the wire (Send only)
  TPlayClock::TTimePoint Time;
};

class TRecordingOutput final : public TMidiOutput {
 public:
  // CanOpen false makes every Open fail, as an absent device does. Times are
  // read from Clock: the steady clock unless a test gives its own.
  explicit TRecordingOutput(bool CanOpen = true, TPlayClock& Clock = SteadyPlayClock())
      : FCanOpen(CanOpen), FClock(Clock) {}

  bool Open() override;
  void Send(std::span<const uint8_t> Msg) noexcept override;
  void Close() noexcept override;

  // Called after each Send is recorded, with the message (on the player's thread).
  void SetOnSend(std::function<void(std::span<const uint8_t>)> OnSend);

  // A copy of everything recorded so far; safe from any thread.
  std::vector<TRecordedEvent> Events() const;
  // The Send events only.
  std::vector<TRecordedEvent> Messages() const;
  bool IsOpen() const;

 private:
  const bool FCanOpen;
  TPlayClock& FClock;
  mutable std::mutex FMutex;
  bool FOpen = false;
  std::vector<TRecordedEvent> FEvents;
  std::function<void(std::span<const uint8_t>)> FOnSend;
};

}  // namespace zandrel
