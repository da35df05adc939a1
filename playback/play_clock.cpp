#include "playback/play_clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zandrel {

namespace {

using std::chrono::steady_clock;

class TSteadyPlayClock final : public TPlayClock {
 public:
  TTimePoint Now() override { return steady_clock::now(); }

  bool WaitUntil(TTimePoint Deadline, const std::stop_token& Stop) override {
    if (Stop.stop_requested()) return false;
    if (steady_clock::now() >= Deadline) return true;  // already late: no system call
    if (!Stop.stop_possible()) {
      // Where sleeps are counted in whole milliseconds (Windows), sleep_until
      // can wake a fraction of one early: sleep again until the deadline passed.
      do {
        std::this_thread::sleep_until(Deadline);
      } while (steady_clock::now() < Deadline);
      return true;
    }
    std::unique_lock lock(FMutex);
    // A stop ends the wait at once; a wake-up before the deadline (a timer
    // counting whole milliseconds) waits again, so no event is sent early.
    while (!Stop.stop_requested() && steady_clock::now() < Deadline)
      FWake.wait_until(lock, Stop, Deadline, [] { return false; });
    return !Stop.stop_requested();
  }

 private:
  // Only a stop request wakes the condition; threads waiting at once share it.
  std::mutex FMutex;
  std::condition_variable_any FWake;
};

}  // namespace

TPlayClock& SteadyPlayClock() {
  static TSteadyPlayClock clock;
  return clock;
}

}  // namespace zandrel
