// The Play command: sounds the text on the MIDI output from a background task
// while the window stays responsive.
#include "ui/play_command.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThreadPool>
#include <chrono>
#include <string>
#include <thread>

#include "morse/errors.h"
#include "playback/player.h"
#include "ui/main_window.h"
#include "ui/spin_edit.h"

namespace {

// The playback task's last step, run on the user-interface thread: Play is
// enabled again, and a window closed meanwhile closes now.
void PlayEnded(TPlayState& state) {
  state.Playing = false;
  TForm1* form = state.Form;
  if (form == nullptr) return;
  form->BtnPlay->setEnabled(true);
  if (state.CloseWhenDone) {
    state.CloseWhenDone = false;
    form->close();
  }
}

}  // namespace

TPlayGuard::TPlayGuard(TForm1* form) {
  FState->Form = form;
}

TPlayGuard::~TPlayGuard() {
  FState->Form = nullptr;
  if (!FState->Playing) return;
  FState->Stop.request_stop();
  // The task ends with a call run on this thread, which it waits for: run it
  // here, and only it (no event of the window being destroyed), until it came.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (FState->Playing && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    if (FState->Playing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- BtnPlayClick: Play ----------------------------------------------------
void TForm1::BtnPlayClick(QObject* Sender) {
  Q_UNUSED(Sender);
  BtnPlay->setEnabled(false);
  std::u16string text = Edit1->text().toStdU16String();
  const int32_t value = SpinEdit1->Value();

  TPlayState& play = FPlay.State();
  play.Playing = true;
  play.Stop = std::stop_source();
  try {
    std::shared_ptr<zandrel::TMidiOutput> output =
        play.NewOutput ? play.NewOutput() : zandrel::CreateDefaultMidiOutput();
    QThreadPool::globalInstance()->start([state = FPlay.Shared(), text = std::move(text), value,
                                          stop = play.Stop.get_token(), output] {
      try {
        const uint8_t note = zandrel::CheckedByte(value, "note number");
        zandrel::PlayMorseDirect(*output, text, zandrel::PlaySound(note), stop);
      } catch (...) {
        // Held by the task and never shown; Play comes back all the same.
      }
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [state] { PlayEnded(*state); },
          Qt::BlockingQueuedConnection);
    });
  } catch (...) {
    // The task could not be started: nothing plays, and Play stays usable.
    play.Playing = false;
    BtnPlay->setEnabled(true);
    throw;
  }
}

// Closing while a text plays stops the playback and closes the window as soon
// as the task has ended, within about 100 ms; the task never meets a destroyed
// window and nothing waits without end.
void TForm1::closeEvent(QCloseEvent* event) {
  TPlayState& play = FPlay.State();
  if (play.Playing) {
    play.CloseWhenDone = true;
    play.Stop.request_stop();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}
