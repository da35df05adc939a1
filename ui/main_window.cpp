#include "ui/main_window.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <filesystem>
#include <limits>
#include <string>

#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/note_name.h"
#include "morse/text_walk.h"
#include "ui/message_boxes.h"
#include "ui/save_dialog.h"
#include "ui/self_test_box.h"
#include "ui/spin_edit.h"

TForm1* Form1 = nullptr;

namespace {

// A text as the UTF-16 code units the core walks.
std::u16string_view CodeUnits(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Places a control on the client area: pixels at 96 dpi, which Qt's high-DPI
// support scales to the screen.
void Place(QWidget* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
}

}  // namespace

void AutoSizeLabel(QLabel* label) {
  label->resize(label->sizeHint());
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Form1 = this;

  // The window: fixed size, a minimise button but no maximise.
  setWindowTitle(QStringLiteral("Zandrel"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(711, 167);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  // Segoe UI where it exists, else the closest sans-serif; every control uses it.
  QFont font(QStringLiteral("Segoe UI"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(16);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/zandrel-%1.png").arg(size), QSize(size, size));
  setWindowIcon(icon);

  // The controls, in the order of the stored layout. Labels, buttons and the
  // edit take the window's cursor unless their kind has its own; the buttons
  // other than Save and Play show the plain arrow.
  Label1 = new QLabel(QStringLiteral("Latin characters are supported"), this);
  Place(Label1, 24, 29, 210, 21);
  Label2 = new QLabel(QStringLiteral("zandrel.app"), this);
  Place(Label2, 552, 29, 117, 21);
  Label3 = new QLabel(QStringLiteral("F5"), this);
  Place(Label3, 479, 104, 17, 21);
  for (QLabel* label : {Label1, Label2, Label3}) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    AutoSizeLabel(label);
  }

  Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
  Place(Edit1, 24, 56, 657, 29);
  // No length limit of Qt's own (32767), which would cut a long text silently.
  Edit1->setMaxLength(std::numeric_limits<int>::max());

  Button1 = new QPushButton(QStringLiteral("Button1"), this);
  Place(Button1, 24, 91, 346, 49);
  Button1->setCursor(Qt::PointingHandCursor);

  // Below the 167-pixel client area: never seen, but enabled and a tab stop.
  Button2 = new QPushButton(QStringLiteral("Test Morse Code Map"), this);
  Place(Button2, 495, 223, 186, 49);
  Button2->setCursor(Qt::ArrowCursor);

  BtnPlay = new QPushButton(QStringLiteral("Play"), this);
  Place(BtnPlay, 528, 91, 153, 49);
  BtnPlay->setCursor(Qt::PointingHandCursor);

  SpinEdit1 = new TSpinEdit(this);
  Place(SpinEdit1, 392, 101, 67, 32);
  SpinEdit1->setCursor(Qt::ArrowCursor);
  SpinEdit1->SetRange(21, 108);
  SpinEdit1->SetIncrement(1);
  // Set before the change handler is bound: Label3 keeps "F5" until the user
  // first changes the pitch.
  SpinEdit1->SetValue(77);

  // A focused button is pressed with Space or Enter.
  for (QPushButton* button : {Button1, Button2, BtnPlay}) {
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
  }
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, BtnPlay);
  setTabOrder(BtnPlay, SpinEdit1);
  Edit1->setFocus();

  SaveDialog1 = new TSaveDialog(this);

  Bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  Bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Bind(BtnPlay, &QPushButton::clicked, &TForm1::BtnPlayClick);
  Bind(SpinEdit1, &TSpinEdit::Change, &TForm1::SpinEdit1Change);

  RunHandler(this, [this] { FormCreate(this); });
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
  // The controls outlive this destructor: QWidget deletes them afterwards, and
  // the spin box still reports a change when it loses the focus on the way.
  // No handler may run on a window that is no longer a TForm1.
  for (QObject* control : {static_cast<QObject*>(Button1), static_cast<QObject*>(Button2),
                           static_cast<QObject*>(BtnPlay), static_cast<QObject*>(SpinEdit1)})
    QObject::disconnect(control, nullptr, this, nullptr);
}

template <class Sender, class Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)(QObject*)) {
  connect(sender, signal, this,
          [this, sender, handler] { RunHandler(this, [&] { (this->*handler)(sender); }); });
}

void TForm1::FormCreate(QObject* Sender) {
  Q_UNUSED(Sender);
  Edit1->setText(QStringLiteral("TEST TEST SOS SOS"));
  Button1->setText(QStringLiteral("Save to MIDI"));
  SaveDialog1->SetFilter(QStringLiteral("MIDI file (*.mid)|*.mid"));
  SaveDialog1->SetDefaultExt(QStringLiteral("mid"));
}

void TForm1::Button1Click(QObject* Sender) {
  Q_UNUSED(Sender);
  // The file every Save writes: 18 words per minute at 120 beats per minute and
  // 480 ticks per quarter note, channel 1, velocity 100, no program change.
  constexpr int32_t DEFAULT_WPM = 18;
  constexpr int32_t DEFAULT_BPM = 120;
  constexpr int32_t DEFAULT_PPQ = 480;
  constexpr uint8_t MIDI_CH = 0;
  constexpr uint8_t VELOCITY = 100;
  constexpr int32_t PROGCHANGE = -1;

  if (zandrel::IsBlankText(CodeUnits(Edit1->text()))) {
    ShowInformation(this, QStringLiteral("Write text to Morse coding."));
    return;
  }
  if (!SaveDialog1->Execute()) return;
  const uint8_t NoteNumber = zandrel::CheckedByte(SpinEdit1->Value(), "NoteNumber");
  // The blank test alone trims: the file holds the text as the edit holds it.
  const QString Text = Edit1->text();
  const QString FileName = SaveDialog1->FileName();
  SaveMorseMidi(FileName, Text, DEFAULT_WPM, DEFAULT_BPM, DEFAULT_PPQ, MIDI_CH, NoteNumber,
                VELOCITY, PROGCHANGE);
  ShowInformation(this, QStringLiteral("Saved: ") + FileName);
}

void TForm1::Button2Click(QObject* Sender) {
  Q_UNUSED(Sender);
  SelfTestMorse();
}

void TForm1::SpinEdit1Change(QObject* Sender) {
  Q_UNUSED(Sender);
  Label3->setText(GetNoteName(SpinEdit1->Value()));
  AutoSizeLabel(Label3);
}

void TForm1::SaveMorseMidi(const QString& FileName, const QString& Text, int32_t WPM, int32_t BPM,
                           int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                           int32_t ProgramChange) {
  zandrel::SaveMorseMidi(std::filesystem::path(FileName.toStdU16String()), CodeUnits(Text), WPM,
                         BPM, PPQ, MidiChannel, NoteNumber, Velocity, ProgramChange);
}

QString TForm1::GetNoteName(int32_t midiNote) const {
  return QString::fromStdString(zandrel::GetNoteName(midiNote));
}
