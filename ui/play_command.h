// The Play command's state: the one playback task and how the window stops it
// when it closes while a text plays.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "playback/midi_output.h"

class TForm1;

// Shared by the window and its playback task. Only Stop is touched by the task
// itself; everything else is read and written on the user-interface thread.
struct TPlayState {
  TForm1* Form = nullptr;      // null once the window is going
  bool Playing = false;        // from the click until Play is enabled again
  bool CloseWhenDone = false;  // the window was closed while a text played
  std::stop_source Stop;       // asks the running playback to stop
  // Makes the output a playback sounds on; null: the default MIDI output.
  // Tests choose the recording sink here.
  std::function<std::unique_ptr<zandrel::TMidiOutput>()> NewOutput;
};

// Held by the window. When the window is destroyed while a text plays, the
// playback is stopped (within about 100 ms: the sounding note gets its note off
// and the output is closed) and the task's last call, which would enable Play,
// is run without touching the window; the wait has an upper bound.
class TPlayGuard {
 public:
  explicit TPlayGuard(TForm1* form);
  ~TPlayGuard();
  TPlayGuard(const TPlayGuard&) = delete;
  TPlayGuard& operator=(const TPlayGuard&) = delete;

  TPlayState& State() { return *FState; }
  const std::shared_ptr<TPlayState>& Shared() const { return FState; }

 private:
  std::shared_ptr<TPlayState> FState = std::make_shared<TPlayState>();
};
