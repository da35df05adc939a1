#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QPushButton>
#include <QThreadPool>
#include <limits>

#include "ui/form/form_layout.h"
#include "ui/save_dialog.h"
#include "ui/spin_edit.h"
#include "ui/window_icon.h"

TForm1* Form1 = nullptr;

namespace form = zandrel::form;

namespace {

// The stored layout, the same as the Win32 window's.
constexpr const form::TFormLayout& LAYOUT = form::FORM1_LAYOUT;

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
  return std::u16string(form::AsU16(text.utf16(), static_cast<std::size_t>(text.size())));
}

// Places a control on the client area: pixels at 96 dpi, which Qt's high-DPI
// support scales to the screen.
void Place(QWidget* control, const form::TControlLayout& layout) {
  const form::TPlace& p = layout.Place;
  control->setGeometry(p.Left, p.Top, p.Width, p.Height);
}

// The Play command's work on Qt: the shared thread pool, and the end call run
// on the application's thread while the task waits for it.
form::TPlayHooks QtPlayHooks() {
  form::TPlayHooks hooks;
  hooks.StartTask = [](std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
  };
  hooks.RunOnWindowThread = [](const std::function<void()>& call) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&call] { call(); }, Qt::BlockingQueuedConnection);
  };
  hooks.RunWaitingCalls = [] {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  };
  return hooks;
}

}  // namespace

void AutoSizeLabel(QLabel* label) {
  label->resize(label->sizeHint());
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), FPlay(*this, QtPlayHooks()) {
  Form1 = this;
  BuildWindow();
  BuildLabels();
  BuildEdit();
  BuildButtons();
  BuildSpinEdit();
  BuildTabOrder();
  SaveDialog1 = new TSaveDialog(this);
  BindHandlers();
  form::RunHandler(*this, [this] { FormCreate(this); });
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

// The window: fixed size, a minimise button but no maximise, the button face,
// Segoe UI at 16 pixels, the hand pointer and the program's icon.
void TForm1::BuildWindow() {
  setWindowTitle(ToQString(form::CAPTION));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(LAYOUT.ClientWidth, LAYOUT.ClientHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  // Segoe UI where it exists, else the closest sans-serif; every control uses it.
  QFont font(ToQString(LAYOUT.FontFace));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(LAYOUT.FontPixels);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setWindowIcon(WindowIcon());
}

// The labels, in the order of the stored layout; they take the window's cursor
// and size themselves to their text.
void TForm1::BuildLabels() {
  Label1 = new QLabel(ToQString(LAYOUT.Label1.Caption), this);
  Place(Label1, LAYOUT.Label1);
  Label2 = new QLabel(ToQString(LAYOUT.Label2.Caption), this);
  Place(Label2, LAYOUT.Label2);
  Label3 = new QLabel(ToQString(LAYOUT.Label3.Caption), this);
  Place(Label3, LAYOUT.Label3);
  for (QLabel* label : {Label1, Label2, Label3}) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    AutoSizeLabel(label);
  }
}

void TForm1::BuildEdit() {
  Edit1 = new QLineEdit(ToQString(LAYOUT.Edit1.Caption), this);
  Place(Edit1, LAYOUT.Edit1);
  // No length limit of Qt's own (32767), which would cut a long text silently.
  Edit1->setMaxLength(std::numeric_limits<int>::max());
}

// Save and Play show the hand pointer, the unseen self-test button the arrow.
// A focused button is pressed with Space or Enter.
void TForm1::BuildButtons() {
  Button1 = new QPushButton(ToQString(LAYOUT.Button1.Caption), this);
  Place(Button1, LAYOUT.Button1);
  Button1->setCursor(Qt::PointingHandCursor);

  // Below the client area: never seen, but enabled and a tab stop.
  Button2 = new QPushButton(ToQString(LAYOUT.Button2.Caption), this);
  Place(Button2, LAYOUT.Button2);
  Button2->setCursor(Qt::ArrowCursor);

  BtnPlay = new QPushButton(ToQString(LAYOUT.BtnPlay.Caption), this);
  Place(BtnPlay, LAYOUT.BtnPlay);
  BtnPlay->setCursor(Qt::PointingHandCursor);

  for (QPushButton* button : {Button1, Button2, BtnPlay}) {
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
  }
}

void TForm1::BuildSpinEdit() {
  SpinEdit1 = new TSpinEdit(this);
  Place(SpinEdit1, LAYOUT.SpinEdit1);
  SpinEdit1->setCursor(Qt::ArrowCursor);
  SpinEdit1->SetRange(form::PITCH_SPIN.MinValue, form::PITCH_SPIN.MaxValue);
  SpinEdit1->SetIncrement(form::PITCH_SPIN.Increment);
  // Set before the change handler is bound: Label3 keeps "F5" until the user
  // first changes the pitch.
  SpinEdit1->SetValue(form::SPIN_START);
}

void TForm1::BuildTabOrder() {
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, BtnPlay);
  setTabOrder(BtnPlay, SpinEdit1);
  Edit1->setFocus();
}

void TForm1::BindHandlers() {
  Bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  Bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Bind(BtnPlay, &QPushButton::clicked, &TForm1::BtnPlayClick);
  Bind(SpinEdit1, &TSpinEdit::Change, &TForm1::SpinEdit1Change);
}

template <class Sender, class Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)(QObject*)) {
  connect(sender, signal, this,
          [this, sender, handler] { form::RunHandler(*this, [&] { (this->*handler)(sender); }); });
}

// ---- Handlers ----------------------------------------------------------------
void TForm1::FormCreate(QObject* Sender) {
  Q_UNUSED(Sender);
  Edit1->setText(ToQString(form::START_TEXT));
  Button1->setText(ToQString(form::SAVE_CAPTION));
  SaveDialog1->SetFilter(ToQString(form::SAVE_FILTER));
  SaveDialog1->SetDefaultExt(ToQString(form::SAVE_DEFAULT_EXT));
}

void TForm1::Button1Click(QObject* Sender) {
  Q_UNUSED(Sender);
  form::Button1Click(*this);
}

void TForm1::Button2Click(QObject* Sender) {
  Q_UNUSED(Sender);
  form::Button2Click(*this);
}

void TForm1::BtnPlayClick(QObject* Sender) {
  Q_UNUSED(Sender);
  FPlay.BtnPlayClick();
}

void TForm1::SpinEdit1Change(QObject* Sender) {
  Q_UNUSED(Sender);
  form::SpinEdit1Change(*this);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!FPlay.QueryClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

// ---- The form logic's view ---------------------------------------------------
std::u16string TForm1::EditText() const {
  return ToU16(Edit1->text());
}

int32_t TForm1::SpinValue() const {
  return SpinEdit1->Value();
}

std::optional<std::u16string> TForm1::ExecuteSaveDialog() {
  if (!SaveDialog1->Execute()) return std::nullopt;
  return ToU16(SaveDialog1->FileName());
}

void TForm1::ShowBox(form::TBoxKind Kind, std::u16string_view Text) {
  const QMessageBox::Icon icon = Kind == form::TBoxKind::Information ? QMessageBox::Information
                                 : Kind == form::TBoxKind::Warning   ? QMessageBox::Warning
                                                                     : QMessageBox::Critical;
  QMessageBox box(icon, ToQString(form::CAPTION), ToQString(Text), QMessageBox::Ok, this);
  // The texts are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::SetNoteLabel(std::u16string_view Text) {
  Label3->setText(ToQString(Text));
  AutoSizeLabel(Label3);
}

void TForm1::SetPlayEnabled(bool Enabled) {
  BtnPlay->setEnabled(Enabled);
}

void TForm1::CloseWindow() {
  close();
}
