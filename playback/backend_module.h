// Backends as modules. The backends that pull in many system libraries (RtMidi
// with ALSA and JACK, FluidSynth with its audio drivers and codecs) are built
// as shared modules and loaded when a playback, or the list of outputs, first
// needs them, as Qt loads its plugins: a program that never plays never loads
// them. A module lies in the folder of modules beside the program's library
// folder (build/lib/zandrel in the build tree, LIBDIR/zandrel installed), found
// from the program's own path and never from the environment or the current
// folder. Builds without dlopen (the static Windows build) compile every
// backend in.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "playback/midi_backend.h"

namespace zandrel {

// One entry of the backend table: a backend compiled in, or the file name of
// the module that holds it ("zandrel_midi_rtmidi" for libzandrel_midi_rtmidi.so).
struct TBackendSlot {
  const TMidiBackend* Linked = nullptr;
  const char* Module = nullptr;
};

// The table of this build, in the order the default output tries the backends
// (backend_table.cpp).
std::span<const TBackendSlot> BackendSlots();

// What a module's entry and the loader agree on; a module built for another
// value is not used.
inline constexpr int MIDI_MODULE_ABI = 2;

// The entry every module exports, with C linkage:
//   const zandrel::TMidiBackend* ZandrelMidiBackend(int Abi);
// It returns the module's backend, or nullptr when Abi is not its own.
inline constexpr const char* MIDI_MODULE_ENTRY = "ZandrelMidiBackend";

// The folder the modules are looked for in: derived from the running program's
// path (/proc/self/exe); empty when that cannot be learnt.
std::filesystem::path MidiModuleDir();

// Loads the named module from MidiModuleDir() (once per process; later calls
// give the same answer) and returns its backend; nullptr when it is missing,
// does not load or is of another build. Why, for people, in *Error if given.
const TMidiBackend* LoadBackendModule(const char* Module, std::string* Error = nullptr);

// The backend of the named module if it has been loaded already; else nullptr
// (nothing is loaded).
const TMidiBackend* LoadedBackendModule(const char* Module);

// The same from a given folder, loading it every time it is asked (tests).
const TMidiBackend* LoadBackendModuleFrom(const std::filesystem::path& Dir, const char* Module,
                                          std::string* Error = nullptr);

}  // namespace zandrel
