// TSpinEdit: the integer spin box of the main window on Qt. Unlike Qt's
// QSpinBox it lets any integer stand in its text while the user types, reports
// that integer as its value, and brings the value into range only when it
// loses the focus; every key and wheel notch steps by the increment. The rules
// are the form logic's (ui/form/spin_rules.h), shared with the Win32 window.
#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

#include "ui/form/spin_rules.h"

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

  int32_t MinValue() const { return FRules.MinValue; }
  int32_t MaxValue() const { return FRules.MaxValue; }
  // Sets the range; a maxValue below minValue counts as minValue.
  void SetRange(int32_t minValue, int32_t maxValue);
  int32_t Increment() const { return FRules.Increment; }
  void SetIncrement(int32_t increment) { FRules.Increment = increment; }

  // Brings the value into range and writes it back in its plain form ("077"
  // and "+77" become "77", an empty text the minimum). Runs on losing the focus.
  void CheckValue();

  // QAbstractSpinBox: the arrows; the keys and the wheel come through here too,
  // one step each (keyPressEvent, wheelEvent).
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
  // Up and PageUp step up by one, Down and PageDown down, whatever modifier is held.
  void keyPressEvent(QKeyEvent* event) override;
  // One step per notch of the wheel (120 eighths of a degree), Ctrl or not.
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::u16string Text() const;

  zandrel::form::TSpinRules FRules;
  int FWheelRest = 0;  // the part of a notch a fine-grained wheel has turned so far
};
