// The MIDI output seam: open an output, send it one short message at a time
// (its bytes, as they go on the wire), close it. The player knows nothing else
// of an output; each backend (Windows' MIDI mapper, RtMidi, the embedded
// FluidSynth synthesizer, the recording sink of the tests) lives in a file of
// its own under backends/.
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

// How many bytes a short message with this status byte has on the wire: a
// program change or a channel pressure two, every other channel message three;
// 0 for a byte that is no status (below 0x80).
int ShortMessageSize(uint8_t Status) noexcept;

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

// The backends this build has, in the order the default output tries them.
// Backends built as modules are loaded by the first call (see backend_module.h);
// a module that is missing or does not load is left out, so that the default
// output finds no output there, as when no device is there.
const std::vector<const TMidiBackend*>& MidiBackends();

// Closes the connections backends keep open from one play to the next (an
// RtMidi client and its port), for example before a JACK server goes away.
// Call it when no playback runs.
void CloseKeptMidiOutputs();

// Every output name of every backend, in table order (for --list-outputs).
std::vector<std::string> ListMidiOutputs();

// The default output: on Open, tries each backend of the table in order and
// keeps the first that opens, loading a backend's module only when it comes to
// it. With a Port name, only that output is tried.
std::unique_ptr<TMidiOutput> CreateDefaultMidiOutput(const std::string& Port = {});

}  // namespace zandrel
