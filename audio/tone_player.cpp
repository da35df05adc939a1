#include "audio/tone_player.h"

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

#include "audio/sound_drivers.h"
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
  TDriverPtr driver = StartAudioDriver(settings.get(), options.AudioDriver, &FillAudio, &live);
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
