// The MIDI output seam: open an output, send it one short message at a time
// (its bytes, as they go on the wire), close it. The player knows nothing else
// of an output; each backend (Windows' MIDI mapper, RtMidi, the embedded
// FluidSynth synthesizer, the recording sink of the tests) lives in a file of
// its own under backends/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/midi_backend.h"

namespace zandrel {

// How many bytes a short message with this status byte has on the wire: a
// program change or a channel pressure two, every other channel message three;
// 0 for a byte that is no status (below 0x80).
int ShortMessageSize(uint8_t Status) noexcept;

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
