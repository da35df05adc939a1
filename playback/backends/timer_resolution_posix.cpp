// Timer resolution outside Windows: sleeps and condition waits already resolve
// to well under a millisecond, so there is nothing to raise.
#include "playback/timer_resolution.h"

namespace zandrel {

void BeginTimerResolution() noexcept {}
void EndTimerResolution() noexcept {}

}  // namespace zandrel
