// The audio module loaded with dlopen from the folder of modules, as the MIDI
// backends are (playback/backend_module_dl.cpp): RTLD_NOW, so that a missing
// codec library is learnt before any file is made; RTLD_LOCAL, so that its
// libraries' symbols stay its own; never closed.
#include <dlfcn.h>

#include <mutex>

#include "cli/audio_loader.h"
#include "playback/backend_module.h"

namespace zandrel::cli {

namespace {

using TAudioEntry = const TAudioModule* (*)(int);

struct TLoaded {
  const TAudioModule* Module = nullptr;
  std::string Error;
};

TLoaded Load() {
  TLoaded r;
  const std::filesystem::path dir = MidiModuleDir();
  if (dir.empty()) {
    r.Error = "the folder of modules is not known";
    return r;
  }
  const std::filesystem::path file = dir / (std::string("lib") + AUDIO_MODULE + ".so");
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    r.Error = why != nullptr ? why : "cannot load '" + file.string() + "'";
    return r;
  }
  const auto entry = reinterpret_cast<TAudioEntry>(dlsym(handle, AUDIO_MODULE_ENTRY));
  r.Module = entry != nullptr ? entry(AUDIO_MODULE_ABI) : nullptr;
  if (r.Module == nullptr) {
    dlclose(handle);
    r.Error = "'" + file.string() + "' is not an audio module of this build";
  }
  return r;
}

}  // namespace

const TAudioModule* LoadAudioModule(std::string* Error) {
  static std::once_flag once;
  static TLoaded loaded;
  std::call_once(once, [] { loaded = Load(); });
  if (Error != nullptr) *Error = loaded.Error;
  return loaded.Module;
}

}  // namespace zandrel::cli
