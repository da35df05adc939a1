/*
 * Keeps the line edit's text as the only store of the value: reading parses it through FRules, and
 * setting, stepping and checking ask FRules for the new text and write it back. Each change of the
 * text, typed or written, is relayed as Change. Keys and wheel turns become step counts for
 * stepBy, while losing the focus runs CheckValue.
 */
#include "ui/spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>

namespace {

// The view borrows the string's buffer, so it holds only while text lives unchanged.
std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString FromU16(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  FRules.MinValue = 0;
  FRules.MaxValue = 100;
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Change);
  lineEdit()->setText(QString::number(FRules.MinValue));
}

std::u16string TSpinEdit::Text() const {
  return lineEdit()->text().toStdU16String();
}

int32_t TSpinEdit::Value() const {
  return FRules.Value(Text());
}

void TSpinEdit::SetValue(int32_t value) {
  const QString text = FromU16(FRules.TextOf(value));
  // Setting even an equal text would drop the selection and the undo history and move the cursor.
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

// The text stays as it is, so Value() may lie outside the new range until the next check.
void TSpinEdit::SetRange(int32_t minValue, int32_t maxValue) {
  FRules.MinValue = minValue;
  FRules.MaxValue = std::max(minValue, maxValue);
}

void TSpinEdit::CheckValue() {
  const QString text = FromU16(FRules.Checked(Text()));
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps) {
  const QString text = FromU16(FRules.Stepped(Text(), steps));
  if (lineEdit()->text() != text) lineEdit()->setText(text);
  selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  // A typed 200 steps to 108 either way, so both are on.
  const std::u16string text = Text();
  StepEnabled result = StepNone;
  if (FRules.CanStep(text, 1)) result |= StepUpEnabled;
  if (FRules.CanStep(text, -1)) result |= StepDownEnabled;
  return result;
}

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
  Q_UNUSED(pos);
  // Intermediate, never Acceptable: the base class then leaves the text alone
  // and keeps no value of its own.
  return zandrel::form::IsTypable(View(input)) ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString& input) const {
  input = FromU16(FRules.Checked(View(input)));
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Comes before the base class, which emits editingFinished, so its listeners read a value in
  // range.
  CheckValue();
  QAbstractSpinBox::focusOutEvent(event);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  int steps = 0;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      steps = 1;
      break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
      steps = -1;
      break;
    default:
      QAbstractSpinBox::keyPressEvent(event);
      return;
  }
  // Accepted even when no step follows, so a key pressed at a bound doesn't travel on to the
  // parent.
  event->accept();
  if (!isReadOnly() && (stepEnabled() & (steps > 0 ? StepUpEnabled : StepDownEnabled)))
    stepBy(steps);
}

void TSpinEdit::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  FWheelRest += delta.y() != 0 ? delta.y() : delta.x();
  // Three turns of 50 add up to 150: one step, with 30 kept. Division truncates toward zero, so
  // -150 likewise gives -1 and keeps -30.
  const int notches = FWheelRest / 120;
  FWheelRest %= 120;
  event->accept();
  if (notches != 0 && !isReadOnly()) stepBy(notches);
}
