// Builds without modules (the static Windows build): every backend is compiled
// in, and there is nothing to load.
#include "playback/backend_module.h"

namespace zandrel {

std::filesystem::path MidiModuleDir() {
  return {};
}

const TMidiBackend* LoadBackendModuleFrom(const std::filesystem::path&, const char*,
                                          std::string* Error) {
  if (Error != nullptr) *Error = "this build loads no MIDI modules";
  return nullptr;
}

const TMidiBackend* LoadedBackendModule(const char*) {
  return nullptr;
}

const TMidiBackend* LoadBackendModule(const char* Module, std::string* Error) {
  return LoadBackendModuleFrom({}, Module, Error);
}

}  // namespace zandrel
