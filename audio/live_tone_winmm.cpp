// The live tone on Windows: the engine's samples, 16-bit mono, to the wave
// mapper (waveOut) in a ring of short buffers that a thread of its own refills
// as each comes back played.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/live_tone.h"
#include "audio/live_tone_engine.h"
#include "audio/wave_out_winmm.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

// Four buffers of 10 ms: a press is heard within two or three of them (and
// whatever the mapper and the driver add), and a busy machine has 30 ms
// before the device runs dry.
constexpr std::size_t BUFFERS = 4;
constexpr double BUFFER_SECONDS = 0.010;

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TWinmmLiveTone final : public TLiveTone {
 public:
  explicit TWinmmLiveTone(const TToneParams& params)
      : FEngine(params),
        FDevice(params.SampleRate, BUFFERS,
                static_cast<std::size_t>(std::max(1.0, params.SampleRate * BUFFER_SECONDS))) {
    if (FDevice.IsOpen()) FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
  }

  ~TWinmmLiveTone() override {
    if (FEngine.KeyDown() && FThread.joinable()) {
      // Let the tone fall rather than stop on a click.
      Key(false);
      std::this_thread::sleep_for(std::chrono::duration<double>(
          double(FEngine.RiseSamples() + BUFFERS * FDevice.Frames()) / FEngine.Rate() + 0.01));
    }
    if (FThread.joinable()) {
      FThread.request_stop();
      FThread.join();
    }
  }

  bool IsOpen() const { return FDevice.IsOpen(); }

  void Key(bool Down) noexcept override { FEngine.Key(Down, NowMicros()); }

  std::string Driver() const override { return "winmm"; }

 private:
  void Run(std::stop_token stop) {
    std::vector<float> block(FDevice.Frames());
    while (!stop.stop_requested()) {
      const std::size_t index = FDevice.NextFree(stop, true);
      if (index == FDevice.Buffers()) {
        if (stop.stop_requested()) break;
        continue;  // the device returned nothing for a while: it may come back
      }
      FEngine.Render(block.data(), block.size());
      std::transform(block.begin(), block.end(), FDevice.Samples(index), winmm::ToPcm);
      if (!FDevice.Write(index, block.size())) break;
    }
  }

  TLiveToneEngine FEngine;
  winmm::TWaveOut FDevice;
  std::jthread FThread;  // last: stopped and joined before the device closes
};

}  // namespace

std::unique_ptr<TLiveTone> StartLiveTone(const TToneParams& params,
                                         const TTonePlayerOptions& options) {
  CheckToneParams(params);
  // Windows has one audio output here: the wave mapper (the user's default).
  if (!options.AudioDriver.empty() && options.AudioDriver != "winmm")
    throw EZandrelError("no audio output available");
  auto tone = std::make_unique<TWinmmLiveTone>(params);
  if (!tone->IsOpen()) throw EZandrelError("no audio output available");
  return tone;
}

}  // namespace zandrel
