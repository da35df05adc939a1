// The system timer's resolution during a playback. On Windows waits resolve to
// the timer period (15.6 ms by default), so a playback raises it to 1 ms and
// restores it at the end, always in pairs; elsewhere both do nothing.
#pragma once

namespace zandrel {

// Raises the timer resolution to 1 ms. The result is not looked at.
void BeginTimerResolution() noexcept;

// Undoes one BeginTimerResolution. The result is not looked at.
void EndTimerResolution() noexcept;

}  // namespace zandrel
