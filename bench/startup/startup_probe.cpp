// Start-up probe: starts as Zandrel does (the application object, one window,
// the message loop) and ends once the window has painted for the first time, so
// a whole run of the process is the time from process start to a shown window.
// Built twice: with Zandrel's TForm1, and with a bare QWidget of the same size
// as the floor.
//   probe                 exits after the first paint
//   probe --idle-ms N     stays N ms longer, then prints its resident set (kB)
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef ZANDREL_PROBE_FORM
#include "ui/main_window.h"
#endif

namespace {

// VmRSS of this process in kB, from /proc/self/status (0 where there is none).
long ResidentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Quits the loop after the watched window's first paint has been handled.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(int idleMs) : FIdleMs(idleMs) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FSeen) {
      FSeen = true;
      QTimer::singleShot(FIdleMs, qApp, [this] {
        if (FIdleMs > 0) std::printf("%ld\n", ResidentKb());
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int FIdleMs;
  bool FSeen = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  int idleMs = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--idle-ms") == 0) idleMs = std::stoi(argv[i + 1]);
  QApplication app(argc, argv);
  TFirstPaint watch(idleMs);
#ifdef ZANDREL_PROBE_FORM
  TForm1 window;
#else
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setFixedSize(711, 167);
#endif
  window.installEventFilter(&watch);
  window.show();
  return app.exec();
}
