// The rules of the window's integer spin box, the same in every face: any
// integer may stand in its text while the user types and is the value it
// reports; a step (an arrow, an arrow key, a page key, a wheel notch) moves the
// value by the increment within the range; leaving the box brings the value
// into range and rewrites the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel::form {

// The pitch spin box: MIDI notes 21 (A0) to 108 (C8), starting at 77 (F5).
inline constexpr int32_t SPIN_MIN = 21;
inline constexpr int32_t SPIN_MAX = 108;
inline constexpr int32_t SPIN_START = 77;

// The integer in Text: an optional sign and at least one decimal digit, within
// signed 32 bits; nothing for anything else (empty, a lone sign, blanks).
std::optional<int32_t> ParseInteger(std::u16string_view Text);

// What may stand in the text while the user types: a sign and digits, each
// optional, so that "", "-" and "200" can all be passed on the way.
bool IsTypable(std::u16string_view Text);

struct TSpinRules {
  int32_t MinValue = SPIN_MIN;
  int32_t MaxValue = SPIN_MAX;
  int32_t Increment = 1;

  // The value the box reports for Text: its integer, or MinValue while the
  // text is not an integer. May lie outside the range while the user types.
  int32_t Value(std::u16string_view Text) const;
  // A value brought into MinValue..MaxValue.
  int32_t Clamp(int64_t Value) const;
  // The text that shows Value brought into range, in its plain form.
  std::u16string TextOf(int64_t Value) const;
  // The text after Steps steps from Text (negative: down). Every step moves by
  // Increment; a typed value out of range or not plain lands inside first.
  std::u16string Stepped(std::u16string_view Text, int32_t Steps) const;
  // True when a step that way would change the text: off only at a bound.
  bool CanStep(std::u16string_view Text, int32_t Steps) const;
  // The text once the box has lost the focus: "077" and "+77" become "77",
  // "200" becomes the maximum, an empty text the minimum.
  std::u16string Checked(std::u16string_view Text) const;
};

// The window's spin box.
inline constexpr TSpinRules PITCH_SPIN{};

}  // namespace zandrel::form
