// Save to MIDI end to end through the real save dialog: the written file is the
// core's file for the window's settings; blank texts, cancelling and failures
// leave nothing behind.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "midifile/morse_track.h"
#include "modal_driver.h"
#include "ui/main_window.h"
#include "ui/spin_edit.h"

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty one. The main save test
// therefore looks for the MThd header before it compares, so that two empty reads cannot pass as
// equal.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The file the core writes for text at the window's settings: 18 WPM, 120 BPM,
// 480 PPQ, channel 0, velocity 100, no program change.
QByteArray CoreFile(const QString& dir, const QString& text, uint8_t note) {
  // The reference is written into the same folder as the file under test and removed before
  // returning; otherwise the folder listing in SavesTheTextAsTheCoreWritesIt would show two files.
  const QString path = dir + QStringLiteral("/core-reference.mid");
  // The view borrows the QString's own buffer, so text must outlive the call. Its length counts
  // UTF-16 units, not bytes.
  zandrel::SaveMorseMidi(std::filesystem::path(path.toStdU16String()),
                         std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())),
                         18, 120, 480, 0, note, 100, -1);
  QByteArray bytes = ReadAll(path);
  QFile::remove(path);
  return bytes;
}

}  // namespace

// Qt Test runs each private slot as a test, except init and cleanup, which surround every test and
// data row, and the _data slots, which supply the rows.
class TSaveTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FForm = std::make_unique<TForm1>();
    QVERIFY(ShowActive(FForm.get()));
  }
  void cleanup() {
    // The window goes before the folder, whose removal deletes whatever the test saved in it.
    FForm.reset();
    FDir.reset();
  }

  // The rows give the window's text, the name typed into the dialog and the file expected: "abc"
  // gains the extension, while "ru.mid" must not become "ru.mid.mid".
  void SavesTheTextAsTheCoreWritesIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("start-up text, name without extension") << "TEST TEST SOS SOS"
                                                           << "abc"
                                                           << "abc.mid";
    QTest::newRow("blanks around kept") << "  sos  "
                                        << "sos"
                                        << "sos.mid";
    QTest::newRow("Cyrillic and punctuation") << QString::fromUtf8("Ёж, SOS?") << "ru.mid"
                                              << "ru.mid";
  }
  void SavesTheTextAsTheCoreWritesIt() {
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    FForm->Edit1->setText(text);
    TBoxSeen saved;
    TModalDriver driver;
    // The click returns only after both modal windows have closed; the driver's timer answers them
    // from inside their event loops. The handlers must be queued before Run, and saved must
    // outlive it because ThenBox keeps a reference.
    driver.ThenSaveAs(FDir->path(), typed).ThenBox(saved).Run([&] {
      QTest::mouseClick(FForm->Button1, Qt::LeftButton);
    });
    QCOMPARE(driver.Seen, (QStringList{"QFileDialog", "QMessageBox"}));
    const QString path = QDir::toNativeSeparators(FDir->filePath(file));
    QCOMPARE(saved.Text, QStringLiteral("Saved: ") + path);
    QCOMPARE(saved.Icon, QMessageBox::Information);
    QCOMPARE(saved.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QByteArray bytes = ReadAll(path);
    QVERIFY(bytes.startsWith("MThd"));
    // The test never touches the spin box, so 77 is the pitch the window is expected to start
    // with.
    QCOMPARE(bytes, CoreFile(FDir->path(), text, 77));
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{file});
  }

  void BlanksAroundTheTextBecomeSilence() {
    // The trimmed text only decides whether there is anything to save.
    FForm->Edit1->setText(QStringLiteral("  sos  "));
    TBoxSeen saved;
    TModalDriver driver;
    driver.ThenSaveAs(FDir->path(), QStringLiteral("x")).ThenBox(saved).Run([&] {
      FForm->Button1->click();
    });
    QVERIFY(saved.Shown);
    // If the save trimmed the text, both files would hold plain "sos" and be equal.
    QVERIFY(ReadAll(FDir->filePath("x.mid")) != CoreFile(FDir->path(), "sos", 77));
  }

  void ClickTakesThePitchBroughtIntoRange() {
    FForm->SpinEdit1->setFocus();
    auto* spinText = FForm->SpinEdit1->findChild<QLineEdit*>();
    // The selection makes the typed digits replace the old pitch instead of joining it.
    spinText->selectAll();
    QTest::keyClicks(spinText, QStringLiteral("200"));
    QCOMPARE(FForm->SpinEdit1->Value(), 200);
    TBoxSeen saved;
    TModalDriver driver;
    driver.ThenSaveAs(FDir->path(), QStringLiteral("high")).ThenBox(saved).Run([&] {
      // A real mouse click moves the focus to the button, and on losing it the spin box corrects
      // its value before the handler reads it: 200 becomes 108. Calling click() would leave the
      // focus, and the 200, in place.
      QTest::mouseClick(FForm->Button1, Qt::LeftButton);
    });
    QCOMPARE(FForm->SpinEdit1->text(), QStringLiteral("108"));
    QCOMPARE(ReadAll(FDir->filePath("high.mid")),
             CoreFile(FDir->path(), FForm->Edit1->text(), 108));
  }

  void ReplacesAnExistingFileWithoutAsking() {
    const QString path = FDir->filePath("old.mid");
    {
      // The inner block closes the file, so its bytes are on disk before the save replaces them.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("an older file");
    }
    TBoxSeen saved;
    TModalDriver driver;
    driver.ThenSaveAs(FDir->path(), QStringLiteral("old")).ThenBox(saved).Run([&] {
      FForm->Button1->click();
    });
    // A question about overwriting would be one more modal window and so one more entry here.
    QCOMPARE(driver.Seen, (QStringList{"QFileDialog", "QMessageBox"}));
    QVERIFY(saved.Text.startsWith(QStringLiteral("Saved: ")));
    QCOMPARE(ReadAll(path), CoreFile(FDir->path(), FForm->Edit1->text(), 77));
  }

  void CancelWritesAndShowsNothing() {
    TModalDriver driver;
    // Only the dialog has a handler, but a message box after it would still be closed by the
    // driver and listed in Seen.
    driver.ThenCancel().Run([&] { FForm->Button1->click(); });
    QCOMPARE(driver.Seen, QStringList{"QFileDialog"});
    QVERIFY(QDir(FDir->path()).entryList(QDir::Files).isEmpty());
  }

  void BlankTextIsRefusedBeforeTheDialog_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and tabs") << " \t  \t ";
    // Codes 1 and 31 lie below the space and are expected to count as blank too.
    QTest::newRow("control characters") << QStringLiteral("\x01\x1f ");
  }
  void BlankTextIsRefusedBeforeTheDialog() {
    QFETCH(QString, text);
    FForm->Edit1->setText(text);
    TBoxSeen box;
    TModalDriver driver;
    // Should the save dialog open after all, ThenBox rejects it as no message box, and Seen shows
    // its class name.
    driver.ThenBox(box).Run([&] { FForm->Button1->click(); });
    QCOMPARE(driver.Seen, QStringList{"QMessageBox"});
    QCOMPARE(box.Text, QStringLiteral("Write text to Morse coding."));
    QCOMPARE(box.Icon, QMessageBox::Information);
  }

  void FailedSaveShowsTheReasonAndTheWindowGoesOn() {
    // A folder that does not exist: the file cannot be created.
    const QString missing = FDir->filePath("missing/abc");
    TBoxSeen error;
    TModalDriver driver;
    // The typed name is an absolute path, so it overrides the folder set in the dialog.
    driver.ThenSaveAs(FDir->path(), missing).ThenBox(error).Run([&] { FForm->Button1->click(); });
    QCOMPARE(driver.Seen, (QStringList{"QFileDialog", "QMessageBox"}));
    QCOMPARE(error.Icon, QMessageBox::Critical);
    QVERIFY2(error.Text.contains(QStringLiteral("missing/abc.mid")), qPrintable(error.Text));
    QVERIFY2(error.Text.contains(QStringLiteral("No such file or directory")),
             qPrintable(error.Text));
    QVERIFY(!error.Text.contains(QStringLiteral("Saved: ")));
    // The failed save must not create the folder either.
    QVERIFY(!QFileInfo::exists(FDir->filePath("missing")));

    // Only that Save ended: the next one works.
    TBoxSeen saved;
    // A new driver starts with an empty Seen and no handlers left over.
    TModalDriver again;
    again.ThenSaveAs(FDir->path(), QStringLiteral("next")).ThenBox(saved).Run([&] {
      FForm->Button1->click();
    });
    QCOMPARE(saved.Icon, QMessageBox::Information);
    QVERIFY(QFileInfo::exists(FDir->filePath("next.mid")));
  }

  void PitchBeyondAByteIsARangeErrorBeforeWriting() {
    // Only reachable when a handler runs while the spin box keeps its focus and
    // an unchecked text; the range check then stops the save.
    auto* spinText = FForm->SpinEdit1->findChild<QLineEdit*>();
    // Setting the text directly skips the validation that typing goes through, so 300, above a
    // byte's 255, stays in the box.
    spinText->setText(QStringLiteral("300"));
    TBoxSeen error;
    TModalDriver driver;
    driver.ThenSaveAs(FDir->path(), QStringLiteral("range")).ThenBox(error).Run([&] {
      // click() runs the handler without moving the focus, so nothing brings 300 down to 108
      // first.
      FForm->Button1->click();
    });
    QCOMPARE(error.Icon, QMessageBox::Critical);
    QVERIFY2(error.Text.contains(QStringLiteral("300")), qPrintable(error.Text));
    QVERIFY(!QFileInfo::exists(FDir->filePath("range.mid")));
  }

 private:
  // Members are destroyed in reverse order, so here too the window goes before its folder.
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TForm1> FForm;
};

QTEST_MAIN(TSaveTest)
#include "save_test.moc"
