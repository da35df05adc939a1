#include "audio/live_tone_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel {

TLiveToneEngine::TLiveToneEngine(const TToneParams& params)
    : FParams((CheckToneParams(params), params)) {
  SetRate(params.SampleRate);
}

void TLiveToneEngine::SetRate(double rate) {
  FRate = rate;
  FStep = 2 * std::numbers::pi * FParams.Frequency() / rate;
  FRise = std::llround(FParams.RiseSeconds * rate);
}

void TLiveToneEngine::Key(bool Down, int64_t Micros) noexcept {
  if (Down == FKeyDown) return;
  const uint32_t head = FHead.load(std::memory_order_relaxed);
  if (head - FTail.load(std::memory_order_acquire) >= QUEUE) return;  // full: cannot happen
  FKeyDown = Down;
  FQueue[head % QUEUE] = {Micros, Down};
  FHead.store(head + 1, std::memory_order_release);
}

// The sample at which a change sounds: after the one before it by the time
// between them while changes wait in the queue, else (or when that is past)
// now.
int64_t TLiveToneEngine::Place(const TChange& change, int64_t now) {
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

void TLiveToneEngine::Render(float* out, std::size_t count) noexcept {
  const int64_t end = FPos + static_cast<int64_t>(count);
  std::size_t i = 0;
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
      // seen: the sound card's clock and the keying clock drift apart (a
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
      out[i] = gain > 0 ? static_cast<float>(FParams.Volume * gain * std::sin(FPhase)) : 0.0f;
      FPhase += FStep;
      if (FPhase > 2 * std::numbers::pi) FPhase -= 2 * std::numbers::pi;
    }
  }
}

}  // namespace zandrel
