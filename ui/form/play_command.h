// The Play command without a toolkit: Play is disabled at once, the text and
// the pitch are read on the window's thread, one task on the shared pool plays
// them, and the task's last step, run on the window's thread while the task
// waits for it, enables Play again whatever happened. Closing the window while
// a text plays stops the playback (within about 100 ms: the sounding note gets
// its note off and the output is closed) and the window closes once the task
// has ended; nothing waits without end and the task never meets a gone window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "playback/midi_output.h"
#include "ui/form/form_logic.h"

namespace zandrel::form {

// How a toolkit runs the Play command's work.
struct TPlayHooks {
  // Starts Work on a thread of the shared task pool; throws when it cannot.
  std::function<void(std::function<void()> Work)> StartTask;
  // Called from the pool thread: runs Call on the window's thread and returns
  // once it has run, or at once when it can no longer run there. Call is made
  // on the window's thread before the task starts, so nothing the task built
  // crosses over.
  std::function<void(const std::function<void()>& Call)> RunOnWindowThread;
  // On the window's thread while it waits for a stopped task: runs the calls of
  // RunOnWindowThread that are waiting, and nothing else.
  std::function<void()> RunWaitingCalls;
};

class TPlayCommand {
 public:
  TPlayCommand(TFormFace& Form, TPlayHooks Hooks);
  // Shutdown, if the window has not called it.
  ~TPlayCommand();
  TPlayCommand(const TPlayCommand&) = delete;
  TPlayCommand& operator=(const TPlayCommand&) = delete;

  // Makes the output a playback sounds on; empty: the default MIDI output.
  // Tests choose the recording sink here.
  std::function<std::unique_ptr<TMidiOutput>()> NewOutput;

  // BtnPlayClick: disables Play, reads the text (untrimmed) and the pitch, and
  // starts the task. When the task cannot be started Play is enabled again and
  // the error goes on to the caller.
  void BtnPlayClick();

  // From the click until the task's last step has run.
  bool Playing() const;

  // The user closes the window. True: nothing plays, it may close now. False: a
  // text plays; it is stopped and the window is closed (CloseWindow) as soon as
  // the task has ended.
  bool QueryClose();

  // The window is going: a playback still running is stopped and its end is
  // waited for (at most a few seconds) without touching the window. Nothing
  // plays afterwards. A face whose end calls need the window (Win32 sends them
  // to it) calls this before it destroys the window.
  void Shutdown();

 private:
  struct TState;
  TPlayHooks FHooks;
  std::shared_ptr<TState> FState;
};

}  // namespace zandrel::form
