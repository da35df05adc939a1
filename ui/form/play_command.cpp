#include "ui/form/play_command.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "morse/errors.h"
#include "morse/sound.h"
#include "playback/player.h"

namespace zandrel::form {

// Shared by the window and its playback task. The task touches only Stop (its
// token) and TaskDone; the rest is read and written on the window's thread.
struct TPlayCommand::TState {
  TFormFace* Form = nullptr;         // null once the window is going
  bool Playing = false;              // from the click until the task's last step ran
  bool CloseWhenDone = false;        // the window was closed while a text played
  std::stop_source Stop;             // asks the running playback to stop
  std::atomic<bool> TaskDone{true};  // the task has returned from its last step
  // The task's last step, run on the window's thread: Play comes back, and a
  // window closed meanwhile closes now.
  std::function<void()> PlayEnded;
};

TPlayCommand::TPlayCommand(TFormFace& Form, TPlayHooks Hooks)
    : FHooks(std::move(Hooks)), FState(std::make_shared<TState>()) {
  FState->Form = &Form;
  FState->PlayEnded = [state = FState.get()] {
    state->Playing = false;
    TFormFace* window = state->Form;
    if (window == nullptr) return;
    window->SetPlayEnabled(true);
    if (std::exchange(state->CloseWhenDone, false)) window->CloseWindow();
  };
}

TPlayCommand::~TPlayCommand() {
  Shutdown();
}

void TPlayCommand::Shutdown() {
  FState->Form = nullptr;
  if (FState->TaskDone.load()) return;
  FState->Stop.request_stop();
  // The task ends with a call run on this thread, which it waits for: run such
  // calls here, and only them, until the task is done. The bound keeps a task
  // that never ends from holding the program.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!FState->TaskDone.load() && std::chrono::steady_clock::now() < giveUp) {
    if (FHooks.RunWaitingCalls) FHooks.RunWaitingCalls();
    if (!FState->TaskDone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool TPlayCommand::Playing() const {
  return FState->Playing;
}

void TPlayCommand::BtnPlayClick() {
  if (FState->Form == nullptr) return;  // shut down
  TFormFace& form = *FState->Form;
  form.SetPlayEnabled(false);
  std::u16string text = form.EditText();
  const int32_t value = form.SpinValue();

  FState->Playing = true;
  FState->CloseWhenDone = false;
  FState->Stop = std::stop_source();
  FState->TaskDone = false;
  try {
    std::shared_ptr<TMidiOutput> output = NewOutput ? NewOutput() : CreateDefaultMidiOutput();
    FHooks.StartTask([state = FState, runOnWindowThread = FHooks.RunOnWindowThread,
                      text = std::move(text), value, stop = FState->Stop.get_token(), output] {
      try {
        const TMorseSound sound = PlaySound(CheckedByte(value, "note number"));
        PlayMorseDirect(*output, text, sound.WPM, sound.MidiChannel, sound.NoteNumber,
                        sound.Velocity, sound.ProgramChange, stop);
      } catch (...) {
        // Held by the task and never shown; Play comes back all the same.
      }
      try {
        runOnWindowThread(state->PlayEnded);
      } catch (...) {
        // The window's thread could not be reached: nothing more to do.
      }
      state->TaskDone = true;
    });
  } catch (...) {
    // The task could not be started: nothing plays, and Play stays usable.
    FState->Playing = false;
    FState->TaskDone = true;
    form.SetPlayEnabled(true);
    throw;
  }
}

bool TPlayCommand::QueryClose() {
  if (!FState->Playing) return true;
  FState->CloseWhenDone = true;
  FState->Stop.request_stop();
  return false;
}

}  // namespace zandrel::form
