// The live tone on Windows: the renderer's samples, 16-bit mono, queued to the
// wave mapper (waveOut) in a ring of buffers that are refilled as each comes
// back played. The tone starts and ends where the renderer puts its rises and
// falls; a stop fades the sounding tone out over a rise's length rather than
// cutting it, and the call returns once the last buffer has been played.
#include <windows.h>
// mmsystem.h needs the types that windows.h declares: keep this order.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/tone_player.h"
#include "morse/errors.h"

namespace zandrel {

namespace {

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
// How often a wait for a buffer looks at the stop request, and how long a
// device that returns no buffer at all is waited for.
constexpr DWORD STOP_POLL_MS = 20;
constexpr ULONGLONG STALLED_MS = 3000;

int16_t ToPcm(float Sample) {
  const float clipped = std::clamp(Sample, -1.0f, 1.0f);
  return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

// The open device with its buffers; closes it (returning every buffer) on
// every way out.
class TWaveOut {
 public:
  explicit TWaveOut(int32_t SampleRate) {
    FDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (FDone == nullptr) return;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = static_cast<DWORD>(SampleRate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    HWAVEOUT handle = nullptr;
    if (waveOutOpen(&handle, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(FDone), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR)
      return;
    FHandle = handle;
    for (std::size_t i = 0; i < BUFFERS; ++i) {
      FData[i].assign(FRAMES, 0);
      FHeaders[i].lpData = reinterpret_cast<LPSTR>(FData[i].data());
      FHeaders[i].dwBufferLength = static_cast<DWORD>(FRAMES * sizeof(int16_t));
      // Free until first written: marked done, as a played buffer is.
      FHeaders[i].dwFlags = WHDR_DONE;
    }
  }

  ~TWaveOut() {
    if (FHandle != nullptr) {
      waveOutReset(FHandle);  // every buffer comes back at once
      for (WAVEHDR& header : FHeaders)
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(FHandle, &header, sizeof header);
      waveOutClose(FHandle);
    }
    if (FDone != nullptr) CloseHandle(FDone);
  }

  TWaveOut(const TWaveOut&) = delete;
  TWaveOut& operator=(const TWaveOut&) = delete;

  bool IsOpen() const { return FHandle != nullptr; }

  // Waits for the next buffer of the ring to be free and returns its index;
  // BUFFERS when stop was requested first (if Stoppable) or the device has
  // returned nothing for STALLED_MS.
  std::size_t NextFree(std::stop_token Stop, bool Stoppable) {
    const ULONGLONG deadline = GetTickCount64() + STALLED_MS;
    for (;;) {
      WAVEHDR& header = FHeaders[FNext];
      if (header.dwFlags & WHDR_DONE) {
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(FHandle, &header, sizeof header);
        return FNext;
      }
      if ((Stoppable && Stop.stop_requested()) || GetTickCount64() > deadline) return BUFFERS;
      WaitForSingleObject(FDone, STOP_POLL_MS);
    }
  }

  // The samples of buffer Index, FRAMES of them.
  int16_t* Samples(std::size_t Index) { return FData[Index].data(); }

  // Queues the first Frames samples of buffer Index (the next in the ring);
  // false when the device refuses them.
  bool Write(std::size_t Index, std::size_t Frames) {
    WAVEHDR& header = FHeaders[Index];
    header.dwBufferLength = static_cast<DWORD>(Frames * sizeof(int16_t));
    header.dwFlags = 0;
    if (waveOutPrepareHeader(FHandle, &header, sizeof header) != MMSYSERR_NOERROR) return false;
    if (waveOutWrite(FHandle, &header, sizeof header) != MMSYSERR_NOERROR) {
      waveOutUnprepareHeader(FHandle, &header, sizeof header);
      header.dwFlags = WHDR_DONE;
      return false;
    }
    FNext = (FNext + 1) % BUFFERS;
    return true;
  }

  // Waits until every queued buffer has been played (or the device has
  // stalled for STALLED_MS).
  void Drain() {
    const ULONGLONG deadline = GetTickCount64() + STALLED_MS;
    for (std::size_t i = 0; i < BUFFERS; ++i)
      while ((FHeaders[i].dwFlags & WHDR_PREPARED) && !(FHeaders[i].dwFlags & WHDR_DONE) &&
             GetTickCount64() < deadline)
        WaitForSingleObject(FDone, STOP_POLL_MS);
  }

 private:
  HANDLE FDone = nullptr;
  HWAVEOUT FHandle = nullptr;
  std::array<std::vector<int16_t>, BUFFERS> FData;
  std::array<WAVEHDR, BUFFERS> FHeaders{};
  std::size_t FNext = 0;
};

}  // namespace

void PlayMorseTone(TTextSource& text, const TToneParams& params, std::stop_token stop,
                   const TTonePlayerOptions& options) {
  // The live tone ends as the text does: no word gap to wait for.
  TToneRenderer renderer(text, params, ETrailingGap::Character);  // checks the params
  // Windows has one audio output here: the wave mapper (the user's default).
  if (!options.AudioDriver.empty() && options.AudioDriver != "winmm")
    throw EZandrelError("no audio output available");
  TWaveOut device(params.SampleRate);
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
