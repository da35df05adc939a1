// The module loader where there is dlopen. A module is opened with RTLD_NOW, so
// that a missing library is learnt at once and not in the middle of a text, and
// RTLD_LOCAL, so that its libraries' symbols stay its own. It is never closed:
// the connections it keeps open between plays live until the process ends.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

#include "playback/backend_module.h"

namespace zandrel {

namespace {

using TModuleEntry = const TMidiBackend* (*)(int);

// The running program's path, from the kernel rather than from argv[0] or the
// environment; else the file this code was linked into.
std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.is_absolute()) return exe;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ProgramPath), &info) != 0 && info.dli_fname != nullptr) {
    exe = info.dli_fname;
    if (exe.is_absolute()) return exe;
  }
  return {};
}

}  // namespace

std::filesystem::path MidiModuleDir() {
  const std::filesystem::path exe = ProgramPath();
  if (exe.empty()) return {};
  // ZANDREL_MODULE_DIR_FROM_BINDIR: the folder of modules seen from the
  // program's folder, the same in the build tree and installed.
  return (exe.parent_path() / ZANDREL_MODULE_DIR_FROM_BINDIR).lexically_normal();
}

const TMidiBackend* LoadBackendModuleFrom(const std::filesystem::path& Dir, const char* Module,
                                          std::string* Error) {
  const auto fail = [Error](std::string why) -> const TMidiBackend* {
    if (Error != nullptr) *Error = std::move(why);
    return nullptr;
  };
  if (Dir.empty()) return fail("the folder of MIDI modules is not known");
  const std::filesystem::path file = Dir / (std::string("lib") + Module + ".so");
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(why != nullptr ? why : "cannot load '" + file.string() + "'");
  }
  const auto entry = reinterpret_cast<TModuleEntry>(dlsym(handle, MIDI_MODULE_ENTRY));
  const TMidiBackend* backend = entry != nullptr ? entry(MIDI_MODULE_ABI) : nullptr;
  if (backend == nullptr) {
    dlclose(handle);
    return fail("'" + file.string() + "' is not a MIDI module of this build");
  }
  return backend;
}

namespace {

struct TLoaded {
  const TMidiBackend* backend = nullptr;
  std::string error;
};

// Every module asked for so far, loaded or not, by name.
std::mutex loadedMutex;
std::map<std::string, TLoaded> loaded;

}  // namespace

const TMidiBackend* LoadBackendModule(const char* Module, std::string* Error) {
  std::lock_guard lock(loadedMutex);
  auto it = loaded.find(Module);
  if (it == loaded.end()) {
    TLoaded l;
    l.backend = LoadBackendModuleFrom(MidiModuleDir(), Module, &l.error);
    it = loaded.emplace(Module, std::move(l)).first;
  }
  if (Error != nullptr) *Error = it->second.error;
  return it->second.backend;
}

const TMidiBackend* LoadedBackendModule(const char* Module) {
  std::lock_guard lock(loadedMutex);
  const auto it = loaded.find(Module);
  return it == loaded.end() ? nullptr : it->second.backend;
}

}  // namespace zandrel
