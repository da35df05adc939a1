// The player's clock: what time it is, and a wait until a deadline that a stop
// request ends at once. The player counts its whole schedule on it; the real
// clock is the steady clock, and tests put a virtual one in its place, so that
// every message's time can be checked exactly.
#pragma once

#include <chrono>
#include <stop_token>

namespace zandrel {

class TPlayClock {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;

  virtual ~TPlayClock() = default;

  // The time now.
  virtual TTimePoint Now() = 0;

  // Returns once Deadline has passed (never before it), or as soon as a stop
  // is requested on Stop. False when a stop was requested, before or during
  // the wait. A deadline already passed returns at once.
  virtual bool WaitUntil(TTimePoint Deadline, const std::stop_token& Stop) = 0;
};

// The real clock: std::chrono::steady_clock, the calling thread sleeping until
// each deadline. One for the process; safe from any number of threads.
TPlayClock& SteadyPlayClock();

}  // namespace zandrel
