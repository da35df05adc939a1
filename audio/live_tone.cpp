#include "audio/live_tone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/sound_drivers.h"
#include "morse/errors.h"
#include "synth/fluid_handles.h"

namespace zandrel {

namespace {

// Short periods, for a press to sound at once; two of them queued.
constexpr int PERIOD_SIZE = 256;
constexpr int PERIODS = 2;
// Key changes waiting for the audio thread: far more than a hand keys in a period.
constexpr uint32_t QUEUE = 256;

using TSteady = std::chrono::steady_clock;

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(TSteady::now().time_since_epoch())
      .count();
}

class TFluidLiveTone final : public TLiveTone {
 public:
  explicit TFluidLiveTone(const TToneParams& params)
      : FParams(params), FVolume(params.Volume), FSettings(NewSettings()) {}

  ~TFluidLiveTone() override {
    if (FKeyDown) {
      // Let the tone fall rather than stop on a click.
      Key(false);
      std::this_thread::sleep_for(
          std::chrono::duration<double>(double(FRise + 2 * PERIOD_SIZE) / FRate + 0.01));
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
    // (JACK): it says so in the settings.
    double rate = FParams.SampleRate;
    fluid_settings_getnum(FSettings.get(), "synth.sample-rate", &rate);
    FRate = rate;
    FStep = 2 * std::numbers::pi * FParams.Frequency() / rate;
    FRise = std::llround(FParams.RiseSeconds * rate);
    FReady.store(true, std::memory_order_release);
    char* name = nullptr;
    if (fluid_settings_dupstr(FSettings.get(), "audio.driver", &name) == FLUID_OK &&
        name != nullptr) {
      FDriverName = name;
      fluid_free(name);
    }
    return true;
  }

  void Key(bool Down) noexcept override {
    if (Down == FKeyDown) return;
    FKeyDown = Down;
    const uint32_t head = FHead.load(std::memory_order_relaxed);
    if (head - FTail.load(std::memory_order_acquire) >= QUEUE) return;  // full: cannot happen
    FQueue[head % QUEUE] = {NowMicros(), Down};
    FHead.store(head + 1, std::memory_order_release);
  }

  std::string Driver() const override { return FDriverName; }

 private:
  struct TChange {
    int64_t Micros;
    bool Down;
  };

  // The audio thread: the tone, sample by sample, switched at each change's place.
  static int Fill(void* data, int len, int, float*[], int nout, float* out[]) {
    auto& self = *static_cast<TFluidLiveTone*>(data);
    if (nout < 1 || len <= 0) return FLUID_OK;
    if (self.FReady.load(std::memory_order_acquire))
      self.Render(out[0], len);
    else
      std::fill_n(out[0], len, 0.0f);
    for (int c = 1; c < nout; ++c) std::copy_n(out[0], len, out[c]);
    return FLUID_OK;
  }

  // The sample at which a change sounds: after the one before it by the time
  // between them while changes wait in the queue, else (or when that is
  // past) now.
  int64_t Place(const TChange& change, int64_t now) {
    if (FAnchored) {
      const int64_t at =
          FAnchorSample + std::llround(double(change.Micros - FAnchorMicros) * FRate / 1e6);
      if (at >= now) return at;
    }
    FAnchored = true;
    FAnchorMicros = change.Micros;
    FAnchorSample = now;
    return now;
  }

  void Render(float* out, int len) {
    const int64_t end = FPos + len;
    int i = 0;
    while (FPos < end) {
      // The changes due by now.
      int64_t next = end;
      while (true) {
        const uint32_t tail = FTail.load(std::memory_order_relaxed);
        if (tail == FHead.load(std::memory_order_acquire)) break;
        const TChange& change = FQueue[tail % QUEUE];
        if (!FPlaced) {
          FPlacedAt = Place(change, FPos);
          FPlaced = true;
        }
        if (FPlacedAt > FPos) {
          next = std::min(next, FPlacedAt);
          break;
        }
        if (change.Down && FRamp == 0) FPhase = 0;  // every tone starts at phase 0
        FDown = change.Down;
        FPlaced = false;
        FTail.store(tail + 1, std::memory_order_release);
        // Once the queue is empty, the next change sounds as soon as it is
        // seen: the sound card's clock and the steady clock drift apart (a
        // server that misses cycles falls behind), so a place kept from an
        // earlier change would make the tone later and later.
        if (tail + 1 == FHead.load(std::memory_order_acquire)) FAnchored = false;
      }
      for (; FPos < next; ++FPos, ++i) {
        if (FDown && FRamp < FRise) ++FRamp;
        if (!FDown && FRamp > 0) --FRamp;
        double gain = FDown ? 1.0 : 0.0;
        if (FRise > 0)
          gain = 0.5 * (1.0 - std::cos(std::numbers::pi * double(FRamp) / double(FRise)));
        out[i] = gain > 0 ? static_cast<float>(FVolume * gain * std::sin(FPhase)) : 0.0f;
        FPhase += FStep;
        if (FPhase > 2 * std::numbers::pi) FPhase -= 2 * std::numbers::pi;
      }
    }
  }

  const TToneParams FParams;
  const double FVolume;
  // Set once the driver has started, before FReady.
  double FRate = 0;
  double FStep = 0;   // radians a sample
  int64_t FRise = 0;  // samples of the rise, and of the fall
  std::atomic<bool> FReady{false};
  TSettingsPtr FSettings;
  TDriverPtr FDriver{nullptr, &delete_fluid_audio_driver};
  std::string FDriverName;

  // The keying side.
  bool FKeyDown = false;
  std::array<TChange, QUEUE> FQueue{};
  std::atomic<uint32_t> FHead{0};
  std::atomic<uint32_t> FTail{0};

  // The audio thread's side.
  int64_t FPos = 0;  // samples rendered
  bool FDown = false;
  int64_t FRamp = 0;  // where the envelope is, 0..FRise
  double FPhase = 0;
  bool FAnchored = false;
  int64_t FAnchorMicros = 0;
  int64_t FAnchorSample = 0;
  bool FPlaced = false;  // the change at the queue's tail has its place
  int64_t FPlacedAt = 0;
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
