// The MIDI input seam, beside the output seam: list the sources that can be
// listened to, open one by name and be handed each short message it sends, as
// it comes. Where the system has them, the sources are those of RtMidi (the
// ALSA sequencer, JACK); tests feed a fake input instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zandrel {

// One MIDI input. Created closed; Open with a handler, then Close.
class TMidiInput {
 public:
  // Called with each short message (its bytes on the wire), on the input's own
  // thread, as soon as it comes in; it must not block. System exclusive,
  // timing and active-sensing messages are not passed on.
  using THandler = std::function<void(std::span<const uint8_t>)>;

  virtual ~TMidiInput() = default;

  // Starts listening. Returns false when the source cannot be opened; then
  // there is nothing to close. Never throws for a missing or refused source.
  virtual bool Open(THandler Handler) = 0;

  // Stops listening: the handler is not called once Close has returned.
  virtual void Close() noexcept = 0;

  // True once the open source has gone away (its server ended, its port was
  // removed): nothing more will come. Cheap; call it from one thread.
  virtual bool Lost() noexcept { return false; }

  // Why it was lost, for people ("the JACK server has gone away"); empty while
  // it is there.
  virtual std::string LostReason() { return {}; }

  // The name of the source listened to (after a successful Open).
  virtual std::string SourceName() const = 0;
};

// For backends that are not told when their source goes away: looks again,
// at most twice a second, whether it is still there, and keeps the reason
// once it is not.
class TSourceCheck {
 public:
  // Calls There() when half a second has passed since it last did; true once
  // it has answered false (from then on without asking).
  template <class F>
  bool Lost(const std::string& Name, F&& There) noexcept {
    if (!FReason.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < FNext) return false;
    FNext = now + std::chrono::milliseconds(500);
    if (!There()) FReason = "the MIDI source '" + Name + "' has gone away";
    return !FReason.empty();
  }

  // Why it was lost; empty while it is there.
  const std::string& Reason() const { return FReason; }

 private:
  std::string FReason;
  std::chrono::steady_clock::time_point FNext;
};

// Every source of every backend that can be listened to now, each named as
// CreateDefaultMidiInput takes it (for --list-inputs). Zandrel's own ports are
// left out.
std::vector<std::string> ListMidiInputs();

// The input of the named source; with an empty Source, Open takes the first
// source that is not Zandrel's own nor the ALSA "Midi Through" port.
std::unique_ptr<TMidiInput> CreateDefaultMidiInput(const std::string& Source = {});

// An input that tests feed by hand: Open keeps the handler, Feed calls it.
class TFakeMidiInput final : public TMidiInput {
 public:
  explicit TFakeMidiInput(bool CanOpen = true) : FCanOpen(CanOpen) {}

  bool Open(THandler Handler) override;
  void Close() noexcept override;
  bool Lost() noexcept override { return !FLostReason.empty(); }
  std::string LostReason() override { return FLostReason; }
  std::string SourceName() const override { return "fake"; }

  // Hands one message to the handler, if open.
  void Feed(std::vector<uint8_t> Msg);
  // From now on the input is lost for Reason.
  void Lose(std::string Reason) { FLostReason = std::move(Reason); }
  bool IsOpen() const { return static_cast<bool>(FHandler); }

 private:
  const bool FCanOpen;
  THandler FHandler;
  std::string FLostReason;
};

}  // namespace zandrel
