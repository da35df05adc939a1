// The main window as it starts: layout, texts, fonts, cursors, flags, the save
// dialog's settings and the keyboard's way through the controls.
#include <QCursor>
#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "modal_driver.h"
#include "morse/self_test.h"
#include "ui/main_window.h"
#include "ui/save_dialog.h"
#include "ui/spin_edit.h"

// Looks at the window as its constructor leaves it, and for a few tests after showing it, clicking
// or pressing keys. Tests that need a window build a TForm1 of their own on the stack, so there is
// no init and nothing carries over between them. Control turns the names in the data tables into
// that form's widgets.
class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void StartsWithItsTexts() {
    TForm1 form;
    // Constructing the form must also set the global Form1 to it.
    QCOMPARE(Form1, &form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Zandrel"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("TEST TEST SOS SOS"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Save to MIDI"));
    QCOMPARE(form.Button2->text(), QStringLiteral("Test Morse Code Map"));
    QCOMPARE(form.BtnPlay->text(), QStringLiteral("Play"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Latin characters are supported"));
    QCOMPARE(form.Label2->text(), QStringLiteral("zandrel.app"));
    QCOMPARE(form.Label3->text(), QStringLiteral("F5"));
    QCOMPARE(form.SpinEdit1->text(), QStringLiteral("77"));
    QCOMPARE(form.SpinEdit1->Value(), 77);
    QCOMPARE(form.SpinEdit1->MinValue(), 21);
    QCOMPARE(form.SpinEdit1->MaxValue(), 108);
    QCOMPARE(form.SpinEdit1->Increment(), 1);
    for (QPushButton* button : {form.Button1, form.Button2, form.BtnPlay}) {
      QVERIFY(button->isEnabled());
      // isHidden rather than isVisible, because the form has not been shown and isVisible would be
      // false for its children.
      QVERIFY(!button->isHidden());
    }
  }

  void SaveDialogHasOneFilterAndTheMidSuffix() {
    TForm1 form;
    QCOMPARE(form.SaveDialog1->Filter(), QStringLiteral("MIDI file (*.mid)|*.mid"));
    QCOMPARE(form.SaveDialog1->DefaultExt(), QStringLiteral("mid"));
    QFileDialog* dialog = form.SaveDialog1->Dialog();
    // The part before the bar already shows the pattern, so it must not be added a second time.
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("MIDI file (*.mid)")});
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("mid"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog->parentWidget(), &form);
    // Asking again must return the same dialog, so the settings checked above are those of the one
    // later used.
    QCOMPARE(form.SaveDialog1->Dialog(), dialog);
  }

  void DialogFilterTakesPairs_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("one entry, patterns shown")
        << "MIDI file (*.mid)|*.mid" << QStringList{"MIDI file (*.mid)"};
    QTest::newRow("patterns added") << "MIDI file|*.mid" << QStringList{"MIDI file (*.mid)"};
    // Bars separate names and patterns in turn, and semicolons separate patterns within a pair.
    // The four parts here make two entries, with spaces in place of the semicolon.
    QTest::newRow("two patterns, two entries")
        << "Text|*.txt;*.log|All|*" << QStringList{"Text (*.txt *.log)", "All (*)"};
  }
  void DialogFilterTakesPairs() {
    QFETCH(QString, filter);
    QFETCH(QStringList, entries);
    QCOMPARE(NameFiltersOf(filter), entries);
  }

  void IsAFixedWindowWithMinimiseOnly() {
    TForm1 form;
    QCOMPARE(form.size(), QSize(711, 167));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form.minimumSize(), QSize(711, 167));
    QCOMPARE(form.maximumSize(), QSize(711, 167));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  }

  void UsesButtonFaceFontAndIcon() {
    TForm1 form;
    QVERIFY(form.autoFillBackground());
    QCOMPARE(form.palette().color(QPalette::Window),
             QApplication::palette().color(QPalette::Button));
    // family() returns the name asked for, so this passes even where the font is not installed.
    // QFontInfo below looks at the font really used.
    QCOMPARE(form.font().family(), QStringLiteral("Segoe UI"));
    // pixelSize() is -1 for a font set in points, so this also checks that the size was given in
    // pixels.
    QCOMPARE(form.font().pixelSize(), 16);
    QCOMPARE(form.font().weight(), QFont::Normal);
    QVERIFY(!form.font().italic());
    // Where Segoe UI is missing a proportional sans-serif stands in.
    QVERIFY(!QFontInfo(form.font()).fixedPitch());
    for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control->isWindow()) continue;  // the save dialog
      QCOMPARE(control->font(), form.font());
      // Without WA_SetFont the control takes its font from the form, so a change to the form's
      // font reaches it. Equal fonts alone would not show that.
      QVERIFY2(!control->testAttribute(Qt::WA_SetFont), qPrintable(control->objectName()));
    }
    QList<QSize> sizes = form.windowIcon().availableSizes();
    // Sorted by width so that the comparison does not depend on the order in which the icon lists
    // its sizes.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
  }

  void WindowsIconHoldsTheSixSizesAsPng() {
    // MAINICON of the Windows build: an ICO directory of six entries, each a PNG
    // of the size the directory gives (0 stands for 256).
    QFile ico(QStringLiteral(ZANDREL_RESOURCES_DIR "/zandrel.ico"));
    QVERIFY(ico.open(QIODevice::ReadOnly));
    const QByteArray bytes = ico.readAll();
    // Reads the low byte first, so bytes 06 00 give 6. The quint8 casts matter, since a plain char
    // of 0x80 or more could be negative and spoil the result.
    auto u16 = [&](qsizetype at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // The header takes 6 bytes, and reading past the end of a QByteArray is not allowed, so this
    // must come before the reads below.
    QVERIFY(bytes.size() > 6);
    QCOMPARE(u16(0), 0);
    QCOMPARE(u16(2), 1);
    // The loop below relies on exactly six entries.
    QCOMPARE(u16(4), 6);
    QList<int> sizes;
    for (int i = 0; i < 6; ++i) {
      // Entries of 16 bytes follow the 6-byte header, so the third one, i = 2, starts at 6 + 32 =
      // 38.
      const qsizetype entry = 6 + 16 * i;
      const int side = quint8(bytes[entry]) == 0 ? 256 : quint8(bytes[entry]);
      // The entry holds the image's length at byte 8 and its offset in the file at byte 12; mid
      // takes the offset first.
      const QByteArray png = bytes.mid(u32(entry + 12), u32(entry + 8));
      QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
      QImage image;
      // Decoding the image shows that the data is whole, which the signature alone does not.
      QVERIFY(image.loadFromData(png, "PNG"));
      QCOMPARE(image.size(), QSize(side, side));
      sizes << side;
    }
    QCOMPARE(sizes, (QList<int>{16, 32, 48, 64, 128, 256}));
  }

  void WindowIconDrawsAsQtsOwnIconOfTheSixFiles_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("ratio");
    // The sizes there are, sizes between and beyond them, at 1x and 2x.
    for (const double ratio : {1.0, 2.0})
      for (const int side : {8, 16, 20, 32, 40, 48, 64, 100, 128, 256, 300})
        QTest::addRow("%d px at %gx", side, ratio) << side << ratio;
  }
  void WindowIconDrawsAsQtsOwnIconOfTheSixFiles() {
    // The window's icon reads its files on demand; what it draws must be what
    // Qt's icon made of the same files with addFile draws, in every mode and
    // state.
    QFETCH(int, side);
    QFETCH(double, ratio);
    TForm1 form;
    const QIcon shown = form.windowIcon();
    QIcon eager;
    // Each file is registered with its size, so both icons offer the same six sizes to choose
    // from.
    for (const int size : {16, 32, 48, 64, 128, 256})
      eager.addFile(QStringLiteral(ZANDREL_RESOURCES_DIR "/zandrel-%1.png").arg(size),
                    QSize(size, size));
    const QSize size(side, side);
    // Four modes and two states give eight combinations for each row; where names the one that
    // failed.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
      for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
        const QString where = QStringLiteral("mode %1, state %2").arg(mode).arg(state);
        QCOMPARE(shown.availableSizes(mode, state), eager.availableSizes(mode, state));
        QCOMPARE(shown.actualSize(size, mode, state), eager.actualSize(size, mode, state));
        const QPixmap got = shown.pixmap(size, ratio, mode, state);
        const QPixmap want = eager.pixmap(size, ratio, mode, state);
        // Must come before the image comparison: two null pixmaps would give equal images and the
        // test would pass on nothing.
        QVERIFY2(!want.isNull(), qPrintable(where));
        QCOMPARE(got.devicePixelRatio(), want.devicePixelRatio());
        // QPixmap has no comparison of its own, so both are turned into images and compared by
        // their pixels.
        QVERIFY2(got.toImage() == want.toImage(), qPrintable(where));
      }
  }

  void ControlsSitWhereTheLayoutPutsThem_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("label");
    QTest::newRow("Label1") << "Label1" << QRect(24, 29, 210, 21) << true;
    QTest::newRow("Label2") << "Label2" << QRect(552, 29, 117, 21) << true;
    // For labels only the corner of the rectangle is checked. Their width and height depend on the
    // font, so the size hint is used instead.
    QTest::newRow("Label3") << "Label3" << QRect(479, 104, 17, 21) << true;
    QTest::newRow("Edit1") << "Edit1" << QRect(24, 56, 657, 29) << false;
    QTest::newRow("Button1") << "Button1" << QRect(24, 91, 346, 49) << false;
    // The top edge at 223 is below the window's height of 167, which puts the button out of sight.
    QTest::newRow("Button2") << "Button2" << QRect(495, 223, 186, 49) << false;
    QTest::newRow("BtnPlay") << "BtnPlay" << QRect(528, 91, 153, 49) << false;
    QTest::newRow("SpinEdit1") << "SpinEdit1" << QRect(392, 101, 67, 32) << false;
  }
  void ControlsSitWhereTheLayoutPutsThem() {
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(bool, label);
    TForm1 form;
    QWidget* w = Control(form, control);
    // Control returns null for a name it does not know, so a misspelt row fails here instead of
    // crashing on the next line.
    QVERIFY(w != nullptr);
    QCOMPARE(w->pos(), geometry.topLeft());
    if (label)
      // Labels size themselves to their text in the window's font.
      QCOMPARE(w->size(), w->sizeHint());
    else
      QCOMPARE(w->size(), geometry.size());
    // Everything but the self-test button lies inside the client area.
    if (control != QStringLiteral("Button2")) {
      QVERIFY2(form.rect().contains(w->geometry()), qPrintable(control));
    }
  }

  void SelfTestButtonIsUnseenButEnabled() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // isVisible only says that the button is shown along with its form, not that it can be seen.
    // The empty visible region below says that the form's edge cuts all of it off.
    QVERIFY(form.Button2->isVisible());
    QVERIFY(form.Button2->isEnabled());
    QVERIFY(!form.rect().intersects(form.Button2->geometry()));
    QVERIFY(form.Button2->visibleRegion().isEmpty());
    // The button must stay reachable by Tab, as the keyboard is the user's way to it.
    QCOMPARE(form.Button2->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  }

  void LabelsAreNotLinks() {
    TForm1 form;
    for (QLabel* label : {form.Label1, form.Label2, form.Label3}) {
      // As plain text, a label shows any markup as it stands and never makes a link of it.
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
      QVERIFY(!label->openExternalLinks());
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TModalDriver driver;
    // No box is announced to the driver, and Seen must stay empty: the click may not open a
    // dialog.
    driver.Run([&] { QTest::mouseClick(form.Label2, Qt::LeftButton); });
    QVERIFY(driver.Seen.isEmpty());
  }

  void HandPointerOverWindowSaveAndPlay() {
    TForm1 form;
    QCOMPARE(form.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form.BtnPlay->cursor().shape(), Qt::PointingHandCursor);
    // The others keep the cursor of their kind: an arrow over a button and the
    // spin box's arrows, a text cursor over the edits; labels take the window's.
    QCOMPARE(form.Button2->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.SpinEdit1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Edit1->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(form.SpinEdit1->findChild<QLineEdit*>()->cursor().shape(), Qt::IBeamCursor);
    for (QLabel* label : {form.Label1, form.Label2, form.Label3}) {
      // Without a cursor of its own a label shows its parent's, which is why the next line expects
      // the hand.
      QVERIFY(!label->testAttribute(Qt::WA_SetCursor));
      QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    }
  }

  void TabGoesEditSaveTestPlaySpin_data() {
    QTest::addColumn<bool>("playEnabled");
    QTest::addColumn<QStringList>("order");
    // The walk starts from Edit1. The fifth Tab brings it back there, and the sixth shows that the
    // round begins again.
    QTest::newRow("all enabled") << true << QStringList{"Button1",   "Button2", "BtnPlay",
                                                        "SpinEdit1", "Edit1",   "Button1"};
    QTest::newRow("Play disabled is skipped")
        << false << QStringList{"Button1", "Button2", "SpinEdit1", "Edit1"};
  }
  void TabGoesEditSaveTestPlaySpin() {
    QFETCH(bool, playEnabled);
    QFETCH(QStringList, order);
    TForm1 form;
    form.BtnPlay->setEnabled(playEnabled);
    QVERIFY(ShowActive(&form));
    // The order in the rows counts from Edit1, so the starting point is checked before the first
    // Tab.
    QVERIFY(form.Edit1->hasFocus());
    for (const QString& next : order) {
      // The key goes to whichever widget has the focus now, since that changes with each round of
      // the loop.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(Control(form, next)->hasFocus(), qPrintable(next));
    }
  }

  void SpaceOnTheUnseenButtonRunsTheSelfTest() {
    TForm1 form;
    QVERIFY(ShowActive(&form));
    // Two Tabs lead from Edit1 over Button1 to Button2, as in the order tested above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(form.Button2->hasFocus());
    TBoxSeen box;
    TModalDriver driver;
    // A button acts when Space is released; keyClick sends both the press and the release, so the
    // box opens inside Run.
    driver.ThenBox(box).Run([&] { QTest::keyClick(form.Button2, Qt::Key_Space); });
    QCOMPARE(driver.Seen, QStringList{"QMessageBox"});
    QCOMPARE(box.Text, QString::fromLatin1(zandrel::SELF_TEST_OK));
    QCOMPARE(box.Icon, QMessageBox::Information);
  }

 private:
  static QWidget* Control(TForm1& form, const QString& name) {
    // The names are those used in the data tables. A control added to a table must be added here
    // too, or the lookup ends in null.
    const QList<std::pair<QString, QWidget*>> controls{
        {"Label1", form.Label1},   {"Label2", form.Label2},      {"Label3", form.Label3},
        {"Edit1", form.Edit1},     {"Button1", form.Button1},    {"Button2", form.Button2},
        {"BtnPlay", form.BtnPlay}, {"SpinEdit1", form.SpinEdit1}};
    for (const auto& [n, w] : controls)
      if (n == name) return w;
    return nullptr;
  }
};

QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
