#include "audio/sound_drivers.h"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#define ZANDREL_POSIX_SOUND 1
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zandrel {

namespace {

// With no device, each system FluidSynth tries would print its failure (ALSA,
// JACK), and JACK and PulseAudio would start a server of their own to play to.
// The program asks them to do neither, and tries PulseAudio only when a server
// is there to take the sound.
#ifdef ZANDREL_POSIX_SOUND

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
void SilentJackMessage(const char*) {}

// A function of a library the process has loaded already (FluidSynth brings
// ALSA and JACK with it); nullptr when it is not loaded. What it sets is what
// FluidSynth's drivers see.
void* LoadedFunction(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* function = dlsym(handle, name);
  dlclose(handle);  // still loaded: FluidSynth holds it
  return function;
}

void Quiet() {
  // libjack starts no server (jackd) when this is set, to any value.
  setenv("JACK_NO_START_SERVER", "1", 0);
  using TAlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto* set = reinterpret_cast<int (*)(TAlsaHandler)>(
          LoadedFunction("libasound.so.2", "snd_lib_error_set_handler")))
    set(&SilentAlsaError);
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
    if (auto* set =
            reinterpret_cast<void (*)(void (*)(const char*))>(LoadedFunction("libjack.so.0", name)))
      set(&SilentJackMessage);
}

// True when a socket takes a connection at path.
bool Listening(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// True when a PulseAudio server (or PipeWire's) is there: one is named
// (PULSE_SERVER), or one listens where the client library looks. Without one,
// the client library would start a PulseAudio daemon.
bool PulseServerThere() {
  if (!Env("PULSE_SERVER").empty()) return true;
  std::vector<std::string> sockets;
  if (const std::string dir = Env("PULSE_RUNTIME_PATH"); !dir.empty())
    sockets.push_back(dir + "/native");
  if (const std::string dir = Env("XDG_RUNTIME_DIR"); !dir.empty())
    sockets.push_back(dir + "/pulse/native");
  sockets.push_back("/run/user/" + std::to_string(getuid()) + "/pulse/native");
  sockets.push_back("/run/pulse/native");  // a system-wide server
  return std::any_of(sockets.begin(), sockets.end(), Listening);
}

#else

void Quiet() {}
bool PulseServerThere() {
  return true;
}

#endif

}  // namespace

void QuietSoundSystems() {
  Quiet();
}

// The drivers to try, in order: the one asked for, else FluidSynth's default
// and then the usual ones (the default may be a device that is not there).
// PulseAudio only with a server to play to.
std::vector<std::string> DriversToTry(fluid_settings_t* settings, const std::string& asked) {
  if (!asked.empty()) return {asked};
  std::vector<std::string> drivers;
  char* standard = nullptr;
  if (fluid_settings_getstr_default(settings, "audio.driver", &standard) == FLUID_OK &&
      standard != nullptr)
    drivers.emplace_back(standard);
  for (const char* name : {"pulseaudio", "alsa", "jack", "sdl2"})
    if (std::find(drivers.begin(), drivers.end(), name) == drivers.end())
      drivers.emplace_back(name);
  if (!PulseServerThere())
    drivers.erase(std::remove(drivers.begin(), drivers.end(), "pulseaudio"), drivers.end());
  return drivers;
}

TDriverPtr StartAudioDriver(fluid_settings_t* settings, const std::string& asked,
                            fluid_audio_func_t fill, void* data) {
  QuietSoundSystems();
  TDriverPtr driver(nullptr, &delete_fluid_audio_driver);
  for (const std::string& name : DriversToTry(settings, asked)) {
    fluid_settings_setstr(settings, "audio.driver", name.c_str());
    driver.reset(new_fluid_audio_driver2(settings, fill, data));
    if (driver) break;
  }
  return driver;
}

}  // namespace zandrel
