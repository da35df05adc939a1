#include "ui/spin_edit.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The integer in text: an optional sign and at least one decimal digit, within
// signed 32 bits. Anything else is not an integer.
std::optional<int32_t> ParseInteger(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok, 10);
  if (!ok || text.trimmed() != text || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

// What may stand in the text while the user types: a sign and digits, each
// optional, so that "", "-" and "200" can all be passed through on the way.
bool IsTypable(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= u'0' && c <= u'9') continue;
    if (i == 0 && (c == u'-' || c == u'+')) continue;
    return false;
  }
  return true;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Change);
  lineEdit()->setText(QString::number(FMinValue));
}

int32_t TSpinEdit::Value() const {
  return ParseInteger(lineEdit()->text()).value_or(FMinValue);
}

int32_t TSpinEdit::Clamp(int64_t value) const {
  return static_cast<int32_t>(std::clamp<int64_t>(value, FMinValue, FMaxValue));
}

void TSpinEdit::SetValue(int32_t value) {
  const QString text = QString::number(Clamp(value));
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void TSpinEdit::SetRange(int32_t minValue, int32_t maxValue) {
  FMinValue = minValue;
  FMaxValue = std::max(minValue, maxValue);
}

void TSpinEdit::CheckValue() {
  SetValue(Value());
}

void TSpinEdit::stepBy(int steps) {
  SetValue(Clamp(int64_t{Value()} + int64_t{steps} * FIncrement));
  selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  // A direction is on when a step that way would change the text: off only for
  // a plain text already at that bound. A typed 200 steps to 108 either way.
  const QString text = lineEdit()->text();
  const int32_t v = Value();
  StepEnabled result = StepNone;
  if (QString::number(Clamp(int64_t{v} + FIncrement)) != text) result |= StepUpEnabled;
  if (QString::number(Clamp(int64_t{v} - FIncrement)) != text) result |= StepDownEnabled;
  return result;
}

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
  Q_UNUSED(pos);
  // Intermediate, never Acceptable: the base class then leaves the text alone
  // and keeps no value of its own.
  return IsTypable(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString& input) const {
  input = QString::number(Clamp(ParseInteger(input).value_or(FMinValue)));
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  CheckValue();
  QAbstractSpinBox::focusOutEvent(event);
}
