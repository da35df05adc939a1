#include "audio/live_tone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/live_tone_engine.h"
#include "audio/sound_drivers.h"
#include "morse/errors.h"
#include "synth/fluid_handles.h"

namespace zandrel {

namespace {

// Short periods, for a press to sound at once; two of them queued.
constexpr int PERIOD_SIZE = 256;
constexpr int PERIODS = 2;

using TSteady = std::chrono::steady_clock;

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(TSteady::now().time_since_epoch())
      .count();
}

class TFluidLiveTone final : public TLiveTone {
 public:
  explicit TFluidLiveTone(const TToneParams& params)
      : FParams(params), FEngine(params), FSettings(NewSettings()) {}

  ~TFluidLiveTone() override {
    if (FEngine.KeyDown()) {
      // Let the tone fall rather than stop on a click.
      Key(false);
      std::this_thread::sleep_for(std::chrono::duration<double>(
          double(FEngine.RiseSamples() + 2 * PERIOD_SIZE) / FEngine.Rate() + 0.01));
    }
    FDriver.reset();  // stops the audio thread
  }

  bool Start(const TTonePlayerOptions& options) {
    if (!FSettings) return false;
    fluid_settings_setnum(FSettings.get(), "synth.sample-rate", FParams.SampleRate);
    fluid_settings_setint(FSettings.get(), "audio.period-size", PERIOD_SIZE);
    fluid_settings_setint(FSettings.get(), "audio.periods", PERIODS);
    fluid_settings_setint(FSettings.get(), "audio.jack.autoconnect", 1);
    fluid_settings_setstr(FSettings.get(), "audio.jack.id", "zandrel-key");
    FDriver = StartAudioDriver(FSettings.get(), options.AudioDriver, &Fill, this);
    if (!FDriver) return false;
    // A driver may run at its server's rate rather than the one asked for
    // (JACK): it says so in the settings. The audio thread renders silence
    // until the rate is known.
    double rate = FParams.SampleRate;
    fluid_settings_getnum(FSettings.get(), "synth.sample-rate", &rate);
    FEngine.SetRate(rate);
    FReady.store(true, std::memory_order_release);
    char* name = nullptr;
    if (fluid_settings_dupstr(FSettings.get(), "audio.driver", &name) == FLUID_OK &&
        name != nullptr) {
      FDriverName = name;
      fluid_free(name);
    }
    return true;
  }

  void Key(bool Down) noexcept override { FEngine.Key(Down, NowMicros()); }

  std::string Driver() const override { return FDriverName; }

 private:
  // The audio thread: the engine's samples on every output channel.
  static int Fill(void* data, int len, int, float*[], int nout, float* out[]) {
    auto& self = *static_cast<TFluidLiveTone*>(data);
    if (nout < 1 || len <= 0) return FLUID_OK;
    const auto count = static_cast<std::size_t>(len);
    if (self.FReady.load(std::memory_order_acquire))
      self.FEngine.Render(out[0], count);
    else
      std::fill_n(out[0], count, 0.0f);
    for (int c = 1; c < nout; ++c) std::copy_n(out[0], count, out[c]);
    return FLUID_OK;
  }

  const TToneParams FParams;
  TLiveToneEngine FEngine;
  std::atomic<bool> FReady{false};
  TSettingsPtr FSettings;
  TDriverPtr FDriver{nullptr, &delete_fluid_audio_driver};
  std::string FDriverName;
};

}  // namespace

std::unique_ptr<TLiveTone> StartLiveTone(const TToneParams& params,
                                         const TTonePlayerOptions& options) {
  CheckToneParams(params);
  auto tone = std::make_unique<TFluidLiveTone>(params);
  if (!tone->Start(options)) throw EZandrelError("no audio output available");
  return tone;
}

}  // namespace zandrel
