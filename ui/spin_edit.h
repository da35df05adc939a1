// TSpinEdit: the integer spin box of the main window. Unlike Qt's QSpinBox it
// lets any integer stand in its text while the user types, reports that integer
// as its value, and brings the value into range only when it loses the focus.
#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  // The integer written in the text, or MinValue() while the text is not an
  // integer (empty, a lone sign, beyond 32 bits). May lie outside the range
  // while the user types.
  int32_t Value() const;

  // Sets the value, brought into MinValue()..MaxValue(), and rewrites the text.
  void SetValue(int32_t value);

  int32_t MinValue() const { return FMinValue; }
  int32_t MaxValue() const { return FMaxValue; }
  // Sets the range; minValue must not be above maxValue.
  void SetRange(int32_t minValue, int32_t maxValue);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t increment) { FIncrement = increment; }

  // Brings the value into range and writes it back in its plain form ("077"
  // and "+77" become "77", an empty text the minimum). Runs on losing the focus.
  void CheckValue();

  // QAbstractSpinBox: arrows, arrow keys, page keys and the wheel.
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  // A direction is off only when a step would not change the text (at a bound).
  StepEnabled stepEnabled() const override;

 signals:
  // Every change of the text: each keystroke, each step, each rewrite.
  void Change();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int32_t Clamp(int64_t value) const;

  int32_t FMinValue = 0;
  int32_t FMaxValue = 100;
  int32_t FIncrement = 1;
};
