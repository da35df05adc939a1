// Zandrel's start-up: the application object, the one main window, the message
// loop. No command line of its own, no settings, no files read.
#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The first window made is the main window and carries the taskbar button;
  // closing it ends the loop and the program.
  TForm1 form;
  form.show();
  return app.exec();
}
