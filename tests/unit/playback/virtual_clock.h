// A virtual clock for the player: time stands still until the player waits,
// and a wait moves it to the deadline at once. A test can make a wake-up late
// or have a stop requested at a given time, and every message's time is then
// exact, whatever the load of the machine.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <stop_token>

#include "playback/play_clock.h"

namespace zandrel {

class TVirtualClock final : public TPlayClock {
 public:
  // Milliseconds since the virtual epoch.
  static double Ms(TTimePoint t) {
    return std::chrono::duration<double, std::milli>(t - TTimePoint{}).count();
  }
  static TTimePoint At(double ms) {
    return TTimePoint{} + std::chrono::duration_cast<TTimePoint::duration>(
                              std::chrono::duration<double, std::milli>(ms));
  }

  TTimePoint Now() override { return FNow; }

  bool WaitUntil(TTimePoint Deadline, const std::stop_token& Stop) override {
    ++FWaits;
    if (Stop.stop_requested()) return false;
    if (FStop != nullptr && Deadline > FStopAt) {
      // The stop comes in the middle of this wait.
      FNow = std::max(FNow, FStopAt);
      FStop->request_stop();
      FStop = nullptr;
      return false;
    }
    if (Deadline <= FNow) return true;  // already late: no wait
    const std::chrono::milliseconds late = Late ? Late(Ms(Deadline)) : std::chrono::milliseconds(0);
    FLateness[Ms(Deadline)] = late;
    FNow = Deadline + late;
    return true;
  }

  // How late the wake-up for a deadline (ms) comes; none when unset.
  std::function<std::chrono::milliseconds(double)> Late;

  // Requests a stop on Source at the virtual time ms, inside the wait that spans it.
  void StopAt(double ms, std::stop_source& Source) {
    FStopAt = At(ms);
    FStop = &Source;
  }

  // How late the wake-up for the deadline ms came (0 when there was none).
  double LatenessAt(double ms) const {
    const auto it = FLateness.find(ms);
    return it == FLateness.end() ? 0.0 : static_cast<double>(it->second.count());
  }

  int Waits() const { return FWaits; }

 private:
  TTimePoint FNow{};
  int FWaits = 0;
  std::stop_source* FStop = nullptr;
  TTimePoint FStopAt{};
  std::map<double, std::chrono::milliseconds> FLateness;
};

}  // namespace zandrel
