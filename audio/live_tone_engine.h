// The live tone's sound apart from any audio output: key changes come in from
// the keying thread with their times, and the audio thread pulls samples. A
// change sounds at the start of the next block pulled; changes that come
// together (within one block) keep their spacing, so that a tone shorter than
// a block is still heard at its length. Each tone starts at phase 0 and rises
// and falls on a raised cosine.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/tone_renderer.h"

namespace zandrel {

class TLiveToneEngine {
 public:
  // Checks the params (CheckToneParams); the tone runs at params' rate until
  // SetRate.
  explicit TLiveToneEngine(const TToneParams& params);

  // The rate the output really runs at (a sound server's own); call before
  // the first Render.
  void SetRate(double rate);
  double Rate() const { return FRate; }
  // The samples of a rise (and of a fall) at that rate.
  int64_t RiseSamples() const { return FRise; }

  // The key went down (Down) or up at Micros (any clock that never goes
  // back). From one thread at a time; never blocks. A change that repeats
  // the key's state is ignored.
  void Key(bool Down, int64_t Micros) noexcept;
  // The key's state after the last Key.
  bool KeyDown() const { return FKeyDown; }

  // Fills out with count samples (-volume..volume): the audio thread.
  void Render(float* out, std::size_t count) noexcept;

 private:
  struct TChange {
    int64_t Micros;
    bool Down;
  };
  // Key changes waiting for the audio thread: far more than a hand keys in a block.
  static constexpr uint32_t QUEUE = 256;

  int64_t Place(const TChange& change, int64_t now);

  const TToneParams FParams;
  double FRate = 0;
  double FStep = 0;   // radians a sample
  int64_t FRise = 0;  // samples of the rise, and of the fall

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

}  // namespace zandrel
