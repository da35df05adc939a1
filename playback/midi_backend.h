// What every MIDI backend implements: one output (open, send one short message,
// close) and a kind of output (one entry of the backend table). The player
// knows an output only through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zandrel {

// One MIDI output. Created closed; Open, then any number of Send, then Close.
class TMidiOutput {
 public:
  virtual ~TMidiOutput() = default;

  // Opens the output. Returns false when it cannot be opened; then there is
  // nothing to close. Never throws for a missing or refused device.
  virtual bool Open() = 0;

  // Sends one short message now, given as its bytes on the wire (a status
  // byte, then one or two data bytes). A refused message is lost.
  virtual void Send(std::span<const uint8_t> Msg) noexcept = 0;

  // Closes an open output. Errors are ignored.
  virtual void Close() noexcept = 0;

  // True once the open output has gone away under the playback (its server
  // ended, its port was removed): what is sent from then on goes nowhere, and
  // the player ends the playback as on a stop. Cheap; safe from any thread.
  virtual bool Lost() const noexcept { return false; }

  // Why the output was lost, for people ("the JACK server has gone away"); empty
  // while it is there.
  virtual std::string LostReason() const { return {}; }
};

class TMidiInput;  // playback/midi_input.h

// A kind of output, one entry of the backend table.
struct TMidiBackend {
  const char* Name;  // for people: "RtMidi", "FluidSynth", "Windows MIDI mapper"
  // Every output of this kind that can be played to now, each named exactly as
  // CreateOutput takes it.
  std::vector<std::string> (*ListOutputs)();
  // A closed output for the named port, or for this backend's default when Port
  // is empty; nullptr when this backend has no output of that name.
  std::unique_ptr<TMidiOutput> (*CreateOutput)(const std::string& Port);
  // Closes what the backend keeps open between plays; nullptr when nothing.
  void (*CloseKept)() = nullptr;
  // The sources of this kind that can be listened to now, and an input for the
  // named one (the first of them that is not Zandrel's own when Source is
  // empty; nullptr when there is none); nullptr for a backend without inputs.
  std::vector<std::string> (*ListInputs)() = nullptr;
  std::unique_ptr<TMidiInput> (*CreateInput)(const std::string& Source) = nullptr;
};

}  // namespace zandrel
