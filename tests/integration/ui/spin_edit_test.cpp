// The pitch spin box in the window: stepping within 21..108, any integer while
// typing, the value brought into range on losing the focus, and the note name
// beside it following every change of the text.
#include "ui/spin_edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "modal_driver.h"
#include "morse/note_name.h"
#include "ui/main_window.h"

// Types into the pitch box, steps it by key, wheel or stepBy, and compares its text, Value() and
// the note name in Label3. While typing, the value may lie outside 21..108; a step or the loss of
// focus brings it back. init must leave the focus on SpinEdit1, since the focus test starts from
// there.
class TSpinEditTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    FForm = std::make_unique<TForm1>();
    // A failed check in init makes Qt Test skip the test function, so no test runs against a
    // window that never got the focus.
    QVERIFY(ShowActive(FForm.get()));
    FForm->SpinEdit1->setFocus();
    QVERIFY(FForm->SpinEdit1->hasFocus());
  }
  void cleanup() { FForm.reset(); }

  void ArrowKeysStepByOne_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("77 up") << "77" << int(Qt::Key_Up) << "78"
                           << "F# 5";
    QTest::newRow("78 down") << "78" << int(Qt::Key_Down) << "77"
                             << "F 5";
    QTest::newRow("22 down to the minimum") << "22" << int(Qt::Key_Down) << "21"
                                            << "A 0";
    QTest::newRow("21 down stays") << "21" << int(Qt::Key_Down) << "21"
                                   << "A 0";
    QTest::newRow("107 up to the maximum") << "107" << int(Qt::Key_Up) << "108"
                                           << "C 8";
    QTest::newRow("108 up stays") << "108" << int(Qt::Key_Up) << "108"
                                  << "C 8";
    // The step is taken from the typed number and the result is then limited: 200 + 1 = 201 gives
    // 108. The next row shows the order matters, as 200 - 1 = 199 also gives 108, where limiting
    // first would give 107.
    QTest::newRow("typed 200, up") << "200" << int(Qt::Key_Up) << "108"
                                   << "C 8";
    QTest::newRow("typed 200, down") << "200" << int(Qt::Key_Down) << "108"
                                     << "C 8";
    // 5 + 1 = 6 is still below the range and becomes 21. Limiting before the step would give 22.
    QTest::newRow("typed 5, up") << "5" << int(Qt::Key_Up) << "21"
                                 << "A 0";
    // Empty text counts as the minimum, so the step goes from 21 to 22.
    QTest::newRow("empty, up") << "" << int(Qt::Key_Up) << "22"
                               << "A# 0";
  }
  void ArrowKeysStepByOne() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, label);
    Type(start);
    QTest::keyClick(Edit(), Qt::Key(key));
    QCOMPARE(Edit()->text(), text);
    QCOMPARE(FForm->Label3->text(), label);
  }

  void StepsUpAndBackFromTheStart() {
    // The label starts as F5 without a space. Names set after a change of the text have one, so
    // coming back to 77 gives "F 5" and not the starting text.
    QCOMPARE(FForm->Label3->text(), QStringLiteral("F5"));
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(FForm->SpinEdit1->Value(), 78);
    QCOMPARE(FForm->Label3->text(), QStringLiteral("F# 5"));
    FForm->SpinEdit1->stepBy(-1);
    QCOMPARE(FForm->SpinEdit1->Value(), 77);
    QCOMPARE(FForm->Label3->text(), QStringLiteral("F 5"));
  }

  void ArrowsAreOffOnlyAtABound() {
    TSpinEdit* spin = FForm->SpinEdit1;
    Type("108");
    // The mask keeps only the up bit, so this holds whatever the down bit is. The next line checks
    // that one separately.
    QCOMPARE(spin->stepEnabled() & QAbstractSpinBox::StepUpEnabled, QAbstractSpinBox::StepNone);
    QVERIFY(spin->stepEnabled() & QAbstractSpinBox::StepDownEnabled);
    Type("21");
    QCOMPARE(spin->stepEnabled() & QAbstractSpinBox::StepDownEnabled, QAbstractSpinBox::StepNone);
    // Out of range or not plain: a step rewrites the text, so both ways are on.
    for (const char* text : {"500", "5", "", "077"}) {
      // "077" is worth 77, well inside the range, and is here because a step would rewrite its
      // text.
      Type(QString::fromLatin1(text));
      QCOMPARE(spin->stepEnabled(),
               QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled);
    }
  }

  // Columns text, value and label describe the box while it still has the focus; textAfter and
  // labelAfter describe it once the focus has moved on.
  void TypingReportsAnyIntegerAndFocusLossBringsItIntoRange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QString>("labelAfter");
    QTest::newRow("in range") << "60"
                              << "60" << 60 << "C 4"
                              << "60"
                              << "C 4";
    QTest::newRow("above") << "200"
                           << "200" << 200 << "Invalid Note"
                           << "108"
                           << "C 8";
    // 120 is beyond the box's maximum but still names a note: 120 / 12 - 1 = 9 with remainder 0,
    // which is C 9. The label follows the typed number, not the limited one.
    QTest::newRow("above, a note") << "120"
                                   << "120" << 120 << "C 9"
                                   << "108"
                                   << "C 8";
    QTest::newRow("below, a note") << "12"
                                   << "12" << 12 << "C 0"
                                   << "21"
                                   << "A 0";
    QTest::newRow("zero") << "0"
                          << "0" << 0 << "C -1"
                          << "21"
                          << "A 0";
    QTest::newRow("negative") << "-1"
                              << "-1" << -1 << "Invalid Note"
                              << "21"
                              << "A 0";
    // With no number to read, the value is the minimum, 21, while the text stays as typed until
    // the focus goes.
    QTest::newRow("empty") << ""
                           << "" << 21 << "A 0"
                           << "21"
                           << "A 0";
    QTest::newRow("lone sign") << "-"
                               << "-" << 21 << "A 0"
                               << "21"
                               << "A 0";
    // The number is already in range, but losing the focus still rewrites the text in its plain
    // form.
    QTest::newRow("leading zero") << "077"
                                  << "077" << 77 << "F 5"
                                  << "77"
                                  << "F 5";
    QTest::newRow("plus sign") << "+69"
                               << "+69" << 69 << "A 4"
                               << "69"
                               << "A 4";
    // The x never reaches the text, so the two digits join up as 60.
    QTest::newRow("letters refused") << "6x0"
                                     << "60" << 60 << "C 4"
                                     << "60"
                                     << "C 4";
    // Too large for an int, so it is treated like text without a number and ends at 21, unlike
    // 200, which ends at 108.
    QTest::newRow("beyond 32 bits") << "99999999999"
                                    << "99999999999" << 21 << "A 0"
                                    << "21"
                                    << "A 0";
  }
  void TypingReportsAnyIntegerAndFocusLossBringsItIntoRange() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(QString, textAfter);
    QFETCH(QString, labelAfter);
    Type(typed);
    QCOMPARE(Edit()->text(), text);
    // Value() is not limited while typing: for "200" it must return 200 here and 108 only after
    // the focus moves below.
    QCOMPARE(FForm->SpinEdit1->Value(), value);
    QCOMPARE(FForm->Label3->text(), label);
    // Moving the focus to another control of the same window is what triggers the correction.
    FForm->Edit1->setFocus();
    QVERIFY(!FForm->SpinEdit1->hasFocus());
    QCOMPARE(Edit()->text(), textAfter);
    // The corrected text is always a plain number, so converting it gives the expected value
    // without another column.
    QCOMPARE(FForm->SpinEdit1->Value(), textAfter.toInt());
    QCOMPARE(FForm->Label3->text(), labelAfter);
  }

  void EveryKeystrokeRenamesTheNote() {
    // The spy is made before the deletion so that it counts that change too: one for the emptied
    // text and one for each of three digits makes 4.
    QSignalSpy changes(FForm->SpinEdit1, &TSpinEdit::Change);
    Edit()->selectAll();
    QTest::keyClick(Edit(), Qt::Key_Delete);
    QCOMPARE(FForm->Label3->text(), QStringLiteral("A 0"));
    QStringList labels;
    for (const char* key : {"1", "0", "8"}) {
      QTest::keyClicks(Edit(), QString::fromLatin1(key));
      labels << FForm->Label3->text();
    }
    // The text passes through 1, 10 and 108. The first two are below the minimum and are still
    // named as they stand, not as 21.
    QCOMPARE(labels, (QStringList{"C# -1", "A# -1", "C 8"}));
    QCOMPARE(changes.count(), 4);
  }

  void LabelGrowsWithTheName() {
    // Taken while the label still shows its short starting text, to compare with the width after
    // the change.
    const int startWidth = FForm->Label3->width();
    Type("200");
    QCOMPARE(FForm->Label3->text(), QStringLiteral("Invalid Note"));
    QCOMPARE(FForm->Label3->size(), FForm->Label3->sizeHint());
    QVERIFY(FForm->Label3->width() > startWidth);
    // The corner must not move, so the longer name grows the label to the right.
    QCOMPARE(FForm->Label3->pos(), QPoint(479, 104));
  }

  // Every key and every notch of the wheel steps by exactly 1, whatever
  // modifier is held: no page keys or Ctrl+wheel by 10.
  void EveryKeyAndWheelNotchStepsByOne_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");    // 0: the wheel instead
    QTest::addColumn<int>("wheel");  // angle delta in eighths of a degree
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    // The modifiers column is int and Qt Test checks each value's type against its column, so the
    // enum values are turned into ints first.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("Up") << "77" << int(Qt::Key_Up) << 0 << none << "78";
    QTest::newRow("Down") << "77" << int(Qt::Key_Down) << 0 << none << "76";
    QTest::newRow("Ctrl+Up") << "77" << int(Qt::Key_Up) << 0 << ctrl << "78";
    QTest::newRow("Shift+Down") << "77" << int(Qt::Key_Down) << 0 << shift << "76";
    QTest::newRow("PageUp") << "77" << int(Qt::Key_PageUp) << 0 << none << "78";
    QTest::newRow("PageDown") << "77" << int(Qt::Key_PageDown) << 0 << none << "76";
    QTest::newRow("Ctrl+PageUp") << "77" << int(Qt::Key_PageUp) << 0 << ctrl << "78";
    QTest::newRow("Shift+PageDown") << "77" << int(Qt::Key_PageDown) << 0 << shift << "76";
    QTest::newRow("PageUp at the maximum") << "108" << int(Qt::Key_PageUp) << 0 << none << "108";
    QTest::newRow("PageDown from 25") << "25" << int(Qt::Key_PageDown) << 0 << none << "24";
    QTest::newRow("PageDown at the minimum") << "21" << int(Qt::Key_PageDown) << 0 << none << "21";
    QTest::newRow("wheel up") << "77" << 0 << 120 << none << "78";
    QTest::newRow("wheel down") << "77" << 0 << -120 << none << "76";
    QTest::newRow("Ctrl+wheel up") << "77" << 0 << 120 << ctrl << "78";
    QTest::newRow("Ctrl+wheel down") << "77" << 0 << -120 << ctrl << "76";
    QTest::newRow("Shift+wheel up") << "77" << 0 << 120 << shift << "78";
    // 60 is half of the 120 units that make a notch, so the value must not move yet.
    QTest::newRow("half a notch") << "77" << 0 << 60 << none << "77";
    QTest::newRow("wheel up at the maximum") << "108" << 0 << 120 << ctrl << "108";
    // 200 - 1 = 199 is limited to 108, the same rule as for the arrow keys.
    QTest::newRow("wheel on a typed 200") << "200" << 0 << -120 << none << "108";
  }
  void EveryKeyAndWheelNotchStepsByOne() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, wheel);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    // Typing is needed even when start is the 77 already there: it turns the label from F5 into "F
    // 5", which rows without a step then compare with GetNoteName.
    Type(start);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (key != 0) {
      // To the spin box, which has the focus and hands other keys to its text.
      QTest::keyClick(FForm->SpinEdit1, Qt::Key(key), mods);
    } else {
      const QPointF at = FForm->SpinEdit1->rect().center();
      // The empty QPoint is the pixel delta, so the box has only the angle delta to go by. Its
      // vertical part carries the row's wheel value.
      QWheelEvent event(at, FForm->SpinEdit1->mapToGlobal(at), QPoint(), QPoint(0, wheel),
                        Qt::NoButton, mods, Qt::NoScrollPhase, false);
      // sendEvent delivers the event before it returns, so an event on the stack is enough and the
      // text can be checked at once.
      QApplication::sendEvent(FForm->SpinEdit1, &event);
    }
    QCOMPARE(Edit()->text(), text);
    // The expected name is worked out from the expected text, so this checks that the label agrees
    // with the box; fixed names are checked in the other tests.
    QCOMPARE(FForm->Label3->text(), QString::fromStdString(zandrel::GetNoteName(text.toInt())));
  }

  void TwoHalfNotchesMakeOneStep() {
    const QPointF at = FForm->SpinEdit1->rect().center();
    // The box must remember the first half notch: 60 + 60 = 120 makes one step, so 77 becomes 78.
    for (int i = 0; i < 2; ++i) {
      QWheelEvent event(at, FForm->SpinEdit1->mapToGlobal(at), QPoint(), QPoint(0, 60),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(FForm->SpinEdit1, &event);
    }
    QCOMPARE(Edit()->text(), QStringLiteral("78"));
  }

 private:
  // The line edit belongs to the spin box and is looked up afresh on each call, so no pointer
  // outlives the form.
  QLineEdit* Edit() { return FForm->SpinEdit1->findChild<QLineEdit*>(); }

  // Replaces the text by typing it, as a user does: select all, delete, type.
  void Type(const QString& text) {
    // The steps go through real key events, so each one can change the value and the label on the
    // way. With an empty text only the deletion happens.
    Edit()->selectAll();
    QTest::keyClick(Edit(), Qt::Key_Delete);
    QTest::keyClicks(Edit(), text);
  }

  std::unique_ptr<TForm1> FForm;
};

QTEST_MAIN(TSpinEditTest)
#include "spin_edit_test.moc"
