// Zandrel's start-up: the application object, the one main window, the message
// loop. No command line of its own, no settings, no files read.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/main_window.h"

namespace {

// Without a display Qt would abort with a message about platform plugins; say
// plainly what is wrong and what works instead.
bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::fputs(
        "zandrel: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
        "Use the command-line companion instead, for example:\n"
        "  zandrel-cli export -o sos.mid SOS SOS\n"
        "  zandrel-cli play SOS\n"
        "  zandrel-cli --help\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  // The first window made is the main window and carries the taskbar button;
  // closing it ends the loop and the program.
  TForm1 form;
  form.show();
  return app.exec();
}
