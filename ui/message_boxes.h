// The window's message boxes: modal, a single OK button, captioned with the
// product name. Each returns when the user has closed the box.
#pragma once

#include <QString>
#include <exception>

class QWidget;

// An information box (the blank-text message, "Saved: ...", the self-test's OK).
void ShowInformation(QWidget* owner, const QString& text);

// A warning box (the self-test's "No match:" report).
void ShowWarning(QWidget* owner, const QString& text);

// The error box: the message of an exception that escaped a handler.
void ShowErrorBox(QWidget* owner, const QString& text);

// Runs one event handler. An exception that escapes it is shown in the error
// box and ends only that handler; the window stays usable. Every handler of the
// window is run through here, since Qt lets no exception cross its event loop.
template <class Handler>
void RunHandler(QWidget* owner, Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowErrorBox(owner, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowErrorBox(owner, QStringLiteral("An unknown error occurred."));
  }
}
