// Start-up probe: starts as Zandrel does (the application object, one window,
// the message loop) and ends once the window has painted for the first time, so
// a whole run of the process is the time from process start to a shown window.
// Built twice: with Zandrel's TForm1, and with a bare QWidget of the same size
// showing one label as the floor.
//   probe                 exits after the first paint
//   probe --idle-ms N     stays N ms longer, then prints its resident set (kB)
//   bare probe --no-text  leaves the label out (the floor measured until then)
#include <QApplication>
#include <QFile>
#include <QLabel>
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
  [[maybe_unused]] bool noText = false;  // the bare probe's only
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) idleMs = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--no-text") == 0) noText = true;
  }
  QApplication app(argc, argv);
  TFirstPaint watch(idleMs);
#ifdef ZANDREL_PROBE_FORM
  TForm1 window;
#else
  // The floor: a plain window of the same size showing one line of text in
  // Qt's default font, so that both probes load the font stack (fontconfig's
  // configuration, FreeType, HarfBuzz, one font file) that any window with text
  // needs; without it the floor would be a window no program shows.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setFixedSize(711, 167);
  if (!noText) {
    auto* text = new QLabel(QStringLiteral("A bare Qt Widgets window"), &window);
    text->move(24, 29);
  }
#endif
  window.installEventFilter(&watch);
  window.show();
  return app.exec();
}
