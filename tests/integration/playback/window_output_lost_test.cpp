// The window's Play on real MIDI when the output vanishes: a long text plays
// through the RtMidi backend into a JACK server (dummy driver) of the test's
// own, the server is killed in the middle, and Play comes back promptly.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "jack_fixture.h"
#include "modal_driver.h"
#include "playback/midi_output.h"
#include "ui/main_window.h"

class TWindowOutputLostTest : public QObject {
  Q_OBJECT

 private slots:
  void PlayComesBackWhenTheServerIsKilled() {
    auto server = std::make_unique<zandrel::test::TJackServer>(48000, 1024);
    auto recorder = std::make_unique<zandrel::test::TJackMidiRecorder>("zandrel-rec");
    const std::string port = recorder->PortName();
    auto form = std::make_unique<TForm1>();
    form->FPlay.NewOutput = [port] { return zandrel::CreateDefaultMidiOutput(port); };
    QVERIFY(ShowActive(form.get()));
    form->Edit1->setText(QStringLiteral("PARIS ").repeated(100));  // about 10 minutes
    QTest::mouseClick(form->BtnPlay, Qt::LeftButton);
    QVERIFY(!form->BtnPlay->isEnabled());
    // The program change, a note on and its note off have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->Events().size() >= 3, 10000);
    server->Kill();
    // The tone or gap under way, and up to a second for RtMidi to close.
    QTRY_VERIFY_WITH_TIMEOUT(form->BtnPlay->isEnabled(), 5000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    form.reset();
    zandrel::CloseKeptMidiOutputs();
    recorder.reset();
  }
};

QTEST_MAIN(TWindowOutputLostTest)
#include "window_output_lost_test.moc"
