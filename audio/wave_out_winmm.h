// The wave mapper (waveOut) with a ring of 16-bit mono buffers that are
// refilled as each comes back played: the audio output of the live tones on
// Windows. Only for Windows builds.
#pragma once

#include <windows.h>
// mmsystem.h needs the types that windows.h declares: keep this order.
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stop_token>
#include <vector>

namespace zandrel::winmm {

// How often a wait for a buffer looks at the stop request, and how long a
// device that returns no buffer at all is waited for.
constexpr DWORD STOP_POLL_MS = 20;
constexpr ULONGLONG STALLED_MS = 3000;

inline int16_t ToPcm(float Sample) {
  const float clipped = std::clamp(Sample, -1.0f, 1.0f);
  return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

// The open device with its buffers; closes it (returning every buffer) on
// every way out.
class TWaveOut {
 public:
  // Opens the wave mapper for 16-bit mono at SampleRate with Buffers buffers
  // of Frames frames each (IsOpen tells whether it opened).
  TWaveOut(int32_t SampleRate, std::size_t Buffers, std::size_t Frames)
      : FBuffers(Buffers), FFrames(Frames), FData(Buffers), FHeaders(Buffers) {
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
    for (std::size_t i = 0; i < FBuffers; ++i) {
      FData[i].assign(FFrames, 0);
      FHeaders[i].lpData = reinterpret_cast<LPSTR>(FData[i].data());
      FHeaders[i].dwBufferLength = static_cast<DWORD>(FFrames * sizeof(int16_t));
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
  std::size_t Buffers() const { return FBuffers; }
  std::size_t Frames() const { return FFrames; }

  // Waits for the next buffer of the ring to be free and returns its index;
  // Buffers() when stop was requested first (if Stoppable) or the device has
  // returned nothing for STALLED_MS.
  std::size_t NextFree(std::stop_token Stop, bool Stoppable) {
    const ULONGLONG deadline = GetTickCount64() + STALLED_MS;
    for (;;) {
      WAVEHDR& header = FHeaders[FNext];
      if (header.dwFlags & WHDR_DONE) {
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(FHandle, &header, sizeof header);
        return FNext;
      }
      if ((Stoppable && Stop.stop_requested()) || GetTickCount64() > deadline) return FBuffers;
      WaitForSingleObject(FDone, STOP_POLL_MS);
    }
  }

  // The samples of buffer Index, Frames() of them.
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
    FNext = (FNext + 1) % FBuffers;
    return true;
  }

  // Waits until every queued buffer has been played (or the device has
  // stalled for STALLED_MS).
  void Drain() {
    const ULONGLONG deadline = GetTickCount64() + STALLED_MS;
    for (std::size_t i = 0; i < FBuffers; ++i)
      while ((FHeaders[i].dwFlags & WHDR_PREPARED) && !(FHeaders[i].dwFlags & WHDR_DONE) &&
             GetTickCount64() < deadline)
        WaitForSingleObject(FDone, STOP_POLL_MS);
  }

 private:
  const std::size_t FBuffers;
  const std::size_t FFrames;
  HANDLE FDone = nullptr;
  HWAVEOUT FHandle = nullptr;
  std::vector<std::vector<int16_t>> FData;
  std::vector<WAVEHDR> FHeaders;
  std::size_t FNext = 0;
};

}  // namespace zandrel::winmm
