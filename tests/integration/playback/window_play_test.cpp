// The window's Play under Qt Test (offscreen), sounding into the recording sink:
// Play greys out and comes back, a second click meets a disabled button, Save
// and the self-test work while a text plays, and closing or destroying the
// window during a playback stops it promptly with the note off sent.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <memory>

#include "modal_driver.h"
#include "playback/backends/recording_output.h"
#include "ui/main_window.h"
#include "ui/spin_edit.h"

namespace {

using std::chrono::steady_clock;
using zandrel::TRecordedEvent;
using zandrel::TRecordingOutput;
using TKind = TRecordedEvent::TKind;

using TBytes = std::vector<uint8_t>;
const TBytes PC_80{0xC0, 0x50};
const TBytes ON_77{0x90, 0x4D, 0x64};
const TBytes OFF_77{0x80, 0x4D, 0x00};

// Recording outputs handed to the window, kept to be read by the test.
struct TRecordings {
  std::vector<std::shared_ptr<TRecordingOutput>> Outputs;
  bool CanOpen = true;

  // Installs itself as the window's output maker.
  void Attach(TForm1& form) {
    form.FPlay.NewOutput = [this]() -> std::unique_ptr<zandrel::TMidiOutput> {
      auto out = std::make_shared<TRecordingOutput>(CanOpen);
      Outputs.push_back(out);
      // A thin owner that forwards to the kept recording.
      struct TForward final : zandrel::TMidiOutput {
        std::shared_ptr<TRecordingOutput> To;
        bool Open() override { return To->Open(); }
        void Send(std::span<const uint8_t> Msg) noexcept override { To->Send(Msg); }
        void Close() noexcept override { To->Close(); }
      };
      auto forward = std::make_unique<TForward>();
      forward->To = out;
      return forward;
    };
  }

  std::vector<TBytes> Sent(std::size_t i = 0) const {
    std::vector<TBytes> msgs;
    for (const TRecordedEvent& e : Outputs.at(i)->Messages()) msgs.push_back(e.Bytes);
    return msgs;
  }
};

double Ms(steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

class TWindowPlayTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    FForm = std::make_unique<TForm1>();
    FRec = std::make_unique<TRecordings>();
    FRec->Attach(*FForm);
    QVERIFY(ShowActive(FForm.get()));
  }
  void cleanup() {
    FForm.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    FRec.reset();
  }

  void PlayGreysOutAndComesBack() {
    FForm->Edit1->setText(QStringLiteral("E"));
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    QVERIFY(!FForm->BtnPlay->isEnabled());
    // E: a dot and the 3 units after it, 268 ms at 18 WPM.
    QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 5000);
    QCOMPARE(FRec->Outputs.size(), std::size_t{1});
    QCOMPARE(FRec->Sent(), (std::vector<TBytes>{PC_80, ON_77, OFF_77}));
    QVERIFY(!FRec->Outputs[0]->IsOpen());
  }

  void TextAndPitchAreReadAtTheClick() {
    FForm->Edit1->setText(QStringLiteral("T"));
    FForm->SpinEdit1->SetValue(60);
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    FForm->Edit1->setText(QStringLiteral("SOS"));
    FForm->SpinEdit1->SetValue(90);
    QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 5000);
    QCOMPARE(FRec->Sent(), (std::vector<TBytes>{PC_80, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}));
  }

  void BlankTextOrNoOutputComesBackSilently_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("canOpen");
    QTest::newRow("empty edit") << QString() << true;
    QTest::newRow("blanks") << QStringLiteral(" \t ") << true;
    QTest::newRow("no output") << QStringLiteral("SOS") << false;
  }
  void BlankTextOrNoOutputComesBackSilently() {
    QFETCH(QString, text);
    QFETCH(bool, canOpen);
    FRec->CanOpen = canOpen;
    FForm->Edit1->setText(text);
    TModalDriver driver;
    driver.Run([&] {
      QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
      QVERIFY(!FForm->BtnPlay->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 2000);
    });
    QVERIFY(driver.Seen.isEmpty());  // no message of any kind
    QVERIFY(FRec->Outputs.at(0)->Events().empty());
  }

  void NoteBeyondAByteIsHeldAndPlayComesBack() {
    FForm->Edit1->setText(QStringLiteral("E"));
    // Typed and not yet brought into range, as before the spin box loses the focus.
    FForm->SpinEdit1->setFocus();
    QTest::keyClick(FForm->SpinEdit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(FForm->SpinEdit1, QStringLiteral("300"));
    QCOMPARE(FForm->SpinEdit1->Value(), 300);
    TModalDriver driver;
    driver.Run([&] {
      FForm->BtnPlayClick(nullptr);
      QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 2000);
    });
    QVERIFY(driver.Seen.isEmpty());
    QVERIFY(FRec->Outputs.at(0)->Events().empty());
  }

  void SecondClickMeetsADisabledButton() {
    FForm->Edit1->setText(QStringLiteral("E"));
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 5000);
    QCOMPARE(FRec->Outputs.size(), std::size_t{1});
    QCOMPARE(FRec->Sent().size(), std::size_t{3});
  }

  void SaveAndSelfTestWorkWhileATextPlays() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FForm->Edit1->setText(QStringLiteral("SOS"));
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    TBoxSeen saved, selfTest;
    TModalDriver driver;
    driver.ThenSaveAs(dir.path(), QStringLiteral("during-play")).ThenBox(saved).ThenBox(selfTest);
    driver.Run([&] {
      FForm->Button1Click(nullptr);
      FForm->Button2Click(nullptr);
    });
    QVERIFY(saved.Text.startsWith(QStringLiteral("Saved: ")));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("during-play.mid"))));
    QVERIFY(selfTest.Shown);
    // Still playing: SOS lasts 2010 ms.
    QVERIFY(!FForm->BtnPlay->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(FForm->BtnPlay->isEnabled(), 5000);
    QCOMPARE(FRec->Sent().size(), std::size_t{19});
  }

  // Closing during a playback: the window stays until the task has ended, which
  // a stop makes prompt; the sounding note gets its note off, the output closes.
  void CloseDuringPlaybackStopsPromptly() {
    FForm->Edit1->setText(QStringLiteral("OOOOOOOO"));
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FRec->Sent().size() >= 4, 5000);  // inside the second dash
    QTest::qWait(50);
    const auto closedAt = steady_clock::now();
    FForm->close();
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->isVisible(), 1000);
    const auto events = FRec->Outputs[0]->Events();
    QCOMPARE(events.back().Kind, TKind::Close);
    QVERIFY(Ms(events.back().Time - closedAt) < 100);
    QCOMPARE(events[events.size() - 2].Bytes, OFF_77);
    QVERIFY(Ms(steady_clock::now() - closedAt) < 1000);
  }

  // Destroying the window during a playback (the program ends another way):
  // no hang, nothing touches the window, the note off is sent.
  void DestroyDuringPlaybackStopsPromptly() {
    FForm->Edit1->setText(QStringLiteral("OOOOOOOO"));
    QTest::mouseClick(FForm->BtnPlay, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FRec->Sent().size() >= 4, 5000);
    const auto destroyedAt = steady_clock::now();
    FForm.reset();
    QVERIFY(Ms(steady_clock::now() - destroyedAt) < 500);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(1000));
    const auto events = FRec->Outputs[0]->Events();
    QCOMPARE(events.back().Kind, TKind::Close);
    QCOMPARE(events[events.size() - 2].Bytes, OFF_77);
  }

 private:
  std::unique_ptr<TForm1> FForm;
  std::unique_ptr<TRecordings> FRec;
};

QTEST_MAIN(TWindowPlayTest)
#include "window_play_test.moc"
