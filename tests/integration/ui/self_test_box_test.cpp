// The table self-test's message boxes, and the error box that catches whatever
// escapes a handler while the window goes on.
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "modal_driver.h"
#include "morse/errors.h"
#include "morse/morse_map.h"
#include "morse/self_test.h"
#include "ui/form/form_logic.h"
#include "ui/main_window.h"

namespace {

// A map of the reference pairs with some codes changed, some left out and
// some keys added.
std::unique_ptr<zandrel::TMorseMap> MapFromRef(
    const std::vector<std::pair<char16_t, const char*>>& changed,
    const std::vector<char16_t>& missing,
    const std::vector<std::pair<char16_t, const char*>>& extra = {}) {
  // Walks Ref rather than the lists, so keys are added in table order whatever order the caller
  // names them in. A key in both missing and changed is left out, because missing is checked
  // first.
  auto map = std::make_unique<zandrel::TMorseMap>();
  for (const zandrel::TMorsePair& pair : zandrel::Ref) {
    if (std::find(missing.begin(), missing.end(), pair.Ch) != missing.end()) continue;
    const char* code = pair.Code;
    // There is no break, so if changed names a key twice the later code wins.
    for (const auto& [ch, c] : changed)
      if (ch == pair.Ch) code = c;
    map->Add(pair.Ch, code);
  }
  for (const auto& [ch, code] : extra) map->Add(ch, code);
  return map;
}

// The self-test's box for map, shown by its owner.
TBoxSeen ShowFor(TForm1& owner, const zandrel::TMorseMap& map) {
  // The driver is told where to record the box before Run calls the self-test, and box is read
  // only once Run has returned.
  TBoxSeen box;
  TModalDriver driver;
  driver.ThenBox(box).Run([&] { zandrel::form::SelfTestMorse(owner, map); });
  return box;
}

}  // namespace

// Checks the self-test's box through a click on Button2 and through SelfTestMorse with maps
// altered by MapFromRef, then throws three kinds of exception inside RunHandler. The tests share
// FForm, which init makes and cleanup destroys.
class TSelfTestBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init and cleanup around each data row as well, so no row sees a form used by the
  // row before.
  void init() { FForm = std::make_unique<TForm1>(); }
  void cleanup() { FForm.reset(); }

  void TheButtonReportsTheTableOk() {
    TBoxSeen box;
    TModalDriver driver;
    driver.ThenBox(box).Run([&] { FForm->Button2->click(); });
    QCOMPARE(driver.Seen, QStringList{"QMessageBox"});
    QCOMPARE(box.Text, QStringLiteral("Morse map: OK (all 82 code match)"));
    QCOMPARE(box.Icon, QMessageBox::Information);
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.Owner, FForm.get());
  }

  void FaultsGiveOneWarningLineEach_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing Yo") << 0 << QString::fromUtf8("No match:\r\nNo code for \"Ё\"\r\n");
    QTest::newRow("A reversed") << 1
                                << QStringLiteral(
                                       "No match:\r\n\"A\": waiting .-, recieved -.\r\n");
    // The lines are expected as A, Z, 5, Ё, although the lists for this row name 5 before A and Ё
    // before Z.
    QTest::newRow("several, in table order")
        << 2
        << QString::fromUtf8(
               "No match:\r\n\"A\": waiting .-, recieved -.\r\nNo code for \"Z\"\r\n"
               "\"5\": waiting ....., recieved .....-\r\nNo code for \"Ё\"\r\n");
  }
  void FaultsGiveOneWarningLineEach() {
    QFETCH(int, fault);
    QFETCH(QString, text);
    std::unique_ptr<zandrel::TMorseMap> map;
    // The fault number picks the map. A new row needs its own branch here, or map stays null and
    // is dereferenced below.
    if (fault == 0) map = MapFromRef({}, {u'Ё'});
    if (fault == 1) map = MapFromRef({{u'A', "-."}}, {});
    if (fault == 2) map = MapFromRef({{u'5', ".....-"}, {u'A', "-."}}, {u'Ё', u'Z'});
    const TBoxSeen box = ShowFor(*FForm, *map);
    QCOMPARE(box.Text, text);
    QCOMPARE(box.Icon, QMessageBox::Warning);
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.Owner, FForm.get());
  }

  void AnExtraKeyStillPasses() {
    // The map holds one key more than Ref, yet the text must still say 82 and the icon must not
    // turn into a warning.
    const TBoxSeen box = ShowFor(*FForm, *MapFromRef({}, {}, {{u'#', "......"}}));
    QCOMPARE(box.Text, QStringLiteral("Morse map: OK (all 82 code match)"));
    QCOMPARE(box.Icon, QMessageBox::Information);
  }

  void AnEscapingExceptionEndsOnlyItsHandler_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("core error") << 0 << "NoteNumber 300 is out of range (0 to 255)";
    QTest::newRow("library error") << 1 << "bad thing";
    QTest::newRow("anything else") << 2 << "An unknown error occurred.";
  }
  void AnEscapingExceptionEndsOnlyItsHandler() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    bool after = false;
    TBoxSeen error;
    TModalDriver driver;
    driver.ThenBox(error).Run([&] {
      zandrel::form::RunHandler(*FForm, [&] {
        // 300 is above the byte limit of 255, so this call throws and its message quotes both the
        // name and the value.
        if (kind == 0) zandrel::CheckedByte(300, "NoteNumber");
        if (kind == 1) throw std::logic_error("bad thing");
        // An int carries no message to show, so the box must fall back to its fixed text.
        if (kind == 2) throw 42;
        after = true;
      });
    });
    QVERIFY(!after);
    QCOMPARE(error.Icon, QMessageBox::Critical);
    QCOMPARE(error.Text, text);
    // The window is still there and answers the next command.
    TBoxSeen ok;
    // A second driver on the same form shows that the form outlived the exception.
    TModalDriver next;
    next.ThenBox(ok).Run([&] { FForm->Button2->click(); });
    QCOMPARE(ok.Icon, QMessageBox::Information);
  }

 private:
  std::unique_ptr<TForm1> FForm;
};

QTEST_MAIN(TSelfTestBoxTest)
#include "self_test_box_test.moc"
