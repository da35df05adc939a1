#include "audio/tone_player.h"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#define ZANDREL_POSIX_SOUND 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morse/errors.h"
#include "synth/fluid_handles.h"

namespace zandrel {

namespace {

// The audio device's buffers: 2 of 4096 frames, 93 ms each at 44.1 kHz (the
// PulseAudio driver asks the server for one period's latency), so that a busy
// machine does not starve the device in the middle of a tone. A practice tone
// needs no quick start: only Ctrl-C waits for what is queued.
constexpr int PERIOD_SIZE = 4096;
constexpr int PERIODS = 2;
// Silence before the first tone: a sound server may drop the first buffers of
// a new stream while it starts.
constexpr double LEAD_IN_SECONDS = 0.5;

// ---- The sound systems under FluidSynth's drivers ----------------------------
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

void QuietSoundSystems() {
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

void QuietSoundSystems() {}
bool PulseServerThere() {
  return true;
}

#endif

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

// What the audio thread reads: the renderer, and whether the text is over.
struct TLiveTone {
  // The live tone ends as the text does: no word gap to wait for.
  explicit TLiveTone(TTextSource& text, const TToneParams& params)
      : Renderer(text, params, ETrailingGap::Character),
        LeadIn(static_cast<int64_t>(params.SampleRate * LEAD_IN_SECONDS)) {}
  TToneRenderer Renderer;
  int64_t LeadIn;  // samples of silence still to play before the text
  std::atomic<bool> Stop{false};
  std::mutex Mutex;
  std::condition_variable Ended;
  bool Over = false;
};

// The audio thread's callback: the tone on every output channel, silence once
// the text is over or stopped.
int FillAudio(void* data, int len, int, float*[], int nout, float* out[]) {
  auto& live = *static_cast<TLiveTone*>(data);
  if (nout < 1 || len <= 0) return FLUID_OK;
  const std::size_t count = static_cast<std::size_t>(len);
  std::size_t lead = 0;
  if (live.LeadIn > 0) {
    lead = std::min<std::size_t>(count, static_cast<std::size_t>(live.LeadIn));
    std::fill_n(out[0], lead, 0.0f);
    live.LeadIn -= static_cast<int64_t>(lead);
  }
  std::size_t rendered = 0;
  if (lead < count && !live.Stop.load(std::memory_order_relaxed))
    rendered = live.Renderer.Render(out[0] + lead, count - lead);
  const std::size_t n = lead + rendered;  // fewer than count: the text is over
  std::fill(out[0] + n, out[0] + count, 0.0f);
  for (int c = 1; c < nout; ++c) std::copy_n(out[0], count, out[c]);
  if (n < count) {
    std::lock_guard lock(live.Mutex);
    if (!live.Over) {
      live.Over = true;
      live.Ended.notify_all();
    }
  }
  return FLUID_OK;
}

}  // namespace

void PlayMorseTone(TTextSource& text, const TToneParams& params, std::stop_token stop,
                   const TTonePlayerOptions& options) {
  TLiveTone live(text, params);  // checks the params
  const TSettingsPtr settings = NewSettings();
  if (!settings) throw EZandrelError("no audio output available");
  fluid_settings_setnum(settings.get(), "synth.sample-rate", params.SampleRate);
  fluid_settings_setint(settings.get(), "audio.period-size", PERIOD_SIZE);
  fluid_settings_setint(settings.get(), "audio.periods", PERIODS);
  QuietSoundSystems();
  // The first driver that starts.
  TDriverPtr driver(nullptr, &delete_fluid_audio_driver);
  for (const std::string& name : DriversToTry(settings.get(), options.AudioDriver)) {
    fluid_settings_setstr(settings.get(), "audio.driver", name.c_str());
    driver.reset(new_fluid_audio_driver2(settings.get(), &FillAudio, &live));
    if (driver) break;
  }
  if (!driver) throw EZandrelError("no audio output available");

  {
    std::unique_lock lock(live.Mutex);
    std::stop_callback onStop(stop, [&live] {
      live.Stop = true;
      std::lock_guard l(live.Mutex);
      live.Ended.notify_all();
    });
    live.Ended.wait(lock, [&] { return live.Over || stop.stop_requested(); });
  }
  if (!stop.stop_requested()) {
    // The last buffers are still on their way to the speaker: the device holds
    // a few periods, and the sound server a little more.
    const auto queued =
        std::chrono::duration<double>(double(PERIODS * PERIOD_SIZE) / params.SampleRate + 0.25);
    std::this_thread::sleep_for(queued);
  }
  live.Stop = true;
  driver.reset();  // stops the audio thread
}

}  // namespace zandrel
