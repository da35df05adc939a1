// The entry of a backend module: every module is this file compiled with the
// backend it holds (ZANDREL_MODULE_BACKEND, the backend's symbol, set by CMake
// for each module) and linked with that backend's code.
#include "playback/backend_module.h"

#ifndef ZANDREL_MODULE_BACKEND
#error "ZANDREL_MODULE_BACKEND names the backend of the module (RTMIDI_BACKEND, FLUIDSYNTH_BACKEND)"
#endif

namespace zandrel {
extern const TMidiBackend ZANDREL_MODULE_BACKEND;
}  // namespace zandrel

extern "C" __attribute__((visibility("default"))) const zandrel::TMidiBackend* ZandrelMidiBackend(
    int Abi) {
  return Abi == zandrel::MIDI_MODULE_ABI ? &zandrel::ZANDREL_MODULE_BACKEND : nullptr;
}
