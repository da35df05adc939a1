// Drives the modal windows an action opens (the save dialog, message boxes) from
// a timer that runs inside their own event loops, so tests click through the
// real window as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

// Shows a window and waits until it has the keyboard focus. Activating it
// explicitly also works on an X display without a window manager.
inline bool ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

// What a message box showed.
struct TBoxSeen {
  bool Shown = false;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QWidget* Owner = nullptr;  // the window the box belongs to
};

class TModalDriver {
 public:
  using THandler = std::function<void(QWidget*)>;

  // The next modal window that appears goes to handler, which must close it.
  TModalDriver& Then(THandler handler) {
    FHandlers.push_back(std::move(handler));
    return *this;
  }

  // Reads the next modal window as a message box and presses its OK.
  TModalDriver& ThenBox(TBoxSeen& seen) {
    return Then([&seen](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return Close(w);
      seen.Shown = true;
      seen.Text = box->text();
      seen.Icon = box->icon();
      seen.Buttons = box->standardButtons();
      seen.Owner = box->parentWidget();
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok != nullptr)
        ok->click();
      else
        box->done(0);
    });
  }

  // Types name into the next save dialog, in folder dir, and accepts it with Enter.
  TModalDriver& ThenSaveAs(const QString& dir, const QString& name) {
    return Then([dir, name](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog == nullptr) return Close(w);
      dialog->setDirectory(dir);
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (edit == nullptr) return Close(w);
      edit->clear();
      QTest::keyClicks(edit, name);
      // The name completer may have opened its list, which would take the Enter.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      QTest::keyClick(edit, Qt::Key_Return);
      if (dialog->isVisible()) static_cast<QDialog*>(dialog)->accept();
      // The dialog refused the name: close it rather than hang.
      if (dialog->isVisible()) dialog->reject();
    });
  }

  // Cancels the next save dialog.
  TModalDriver& ThenCancel() {
    return Then([](QWidget* w) { Close(w); });
  }

  // Runs action. Each modal window opened meanwhile goes to the next handler;
  // a window beyond them is closed unanswered. Seen lists all, in order.
  void Run(const std::function<void()>& action) {
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    timer.start();
    action();
    timer.stop();
  }

  // Class names of the modal windows that appeared, in order.
  QStringList Seen;

 private:
  static void Close(QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->reject();
    else
      w->close();
  }

  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible() || w == FLast.data()) return;
    FLast = w;
    Seen << QString::fromLatin1(w->metaObject()->className());
    if (FHandlers.empty()) return Close(w);
    THandler handler = std::move(FHandlers.front());
    FHandlers.pop_front();
    handler(w);
  }

  std::deque<THandler> FHandlers;
  QPointer<QWidget> FLast;
};
