// The live tone on Windows: the renderer's samples, 16-bit mono, queued to the
// wave mapper (waveOut) in a ring of buffers that are refilled as each comes
// back played. The tone starts and ends where the renderer puts its rises and
// falls; a stop fades the sounding tone out over a rise's length rather than
// cutting it, and the call returns once the last buffer has been played.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/tone_player.h"
#include "audio/wave_out_winmm.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

using winmm::ToPcm;
using winmm::TWaveOut;

// Three buffers of 4096 frames (93 ms each at 44.1 kHz): one playing, two
// ready, so that a busy machine does not starve the device; a stop is heard
// within their length.
constexpr std::size_t BUFFERS = 3;
constexpr std::size_t FRAMES = 4096;
// Silence before the first tone (a sound server may drop the first buffers of
// a new stream while it starts) and after the last (the device and a server
// behind it still hold the end of the tone when the last buffer is returned).
constexpr double LEAD_IN_SECONDS = 0.25;
constexpr double TAIL_SECONDS = 0.25;

}  // namespace

void PlayMorseTone(TTextSource& text, const TToneParams& params, std::stop_token stop,
                   const TTonePlayerOptions& options) {
  // The live tone ends as the text does: no word gap to wait for.
  TToneRenderer renderer(text, params, ETrailingGap::Character);  // checks the params
  // Windows has one audio output here: the wave mapper (the user's default).
  if (!options.AudioDriver.empty() && options.AudioDriver != "winmm")
    throw EZandrelError("no audio output available");
  TWaveOut device(params.SampleRate, BUFFERS, FRAMES);
  if (!device.IsOpen()) throw EZandrelError("no audio output available");

  int64_t leadIn = static_cast<int64_t>(params.SampleRate * LEAD_IN_SECONDS);
  int64_t tail = static_cast<int64_t>(params.SampleRate * TAIL_SECONDS);
  std::vector<float> block(FRAMES);
  bool over = false;
  while (!over) {
    const std::size_t index = device.NextFree(stop, true);
    if (index == BUFFERS) break;  // stopped
    std::size_t frames = 0;
    if (leadIn > 0) {
      frames = static_cast<std::size_t>(std::min<int64_t>(leadIn, FRAMES));
      std::fill_n(block.begin(), frames, 0.0f);
      leadIn -= static_cast<int64_t>(frames);
    }
    if (frames < FRAMES) {
      const std::size_t rendered = renderer.Render(block.data() + frames, FRAMES - frames);
      frames += rendered;
      if (frames < FRAMES) over = true;
    }
    int16_t* out = device.Samples(index);
    std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames), out, ToPcm);
    if (frames > 0 && !device.Write(index, frames)) break;
  }

  if (stop.stop_requested()) {
    // What would have come next, faded out over a rise's length (at least a
    // millisecond), so that a tone stopped in the middle does not click.
    const std::size_t fade = static_cast<std::size_t>(std::clamp<double>(
        std::ceil(params.SampleRate * std::max(params.RiseSeconds, 0.001)), 1.0, FRAMES));
    const std::size_t index = device.NextFree(stop, false);
    if (index == BUFFERS) return;  // the device has stalled: closing it ends the sound
    const std::size_t rendered = renderer.Render(block.data(), fade);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(rendered), block.end(), 0.0f);
    for (std::size_t i = 0; i < fade; ++i)
      block[i] *= static_cast<float>(
          0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / double(fade)));
    int16_t* out = device.Samples(index);
    std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(fade), out, ToPcm);
    device.Write(index, fade);
    tail = 0;
  }
  // Silence after the end, played out too, so that the end of the tone has
  // left the device (and a sound server behind it) when the call returns.
  while (tail > 0) {
    const std::size_t index = device.NextFree(stop, false);
    if (index == BUFFERS) return;
    const std::size_t frames = static_cast<std::size_t>(std::min<int64_t>(tail, FRAMES));
    std::fill_n(device.Samples(index), frames, int16_t{0});
    if (!device.Write(index, frames)) break;
    tail -= static_cast<int64_t>(frames);
  }
  device.Drain();
}

}  // namespace zandrel
