/*
 * Turns the spin box's text into a number and back, keeping no state. Text passes through
 * ParseInteger, with MinValue standing in for a failed parse, then Clamp and TextOf, so stepped or
 * checked text comes out in range and plain.
 */
#include "ui/form/spin_rules.h"

#include <algorithm>
#include <limits>

namespace zandrel::form {

std::optional<int32_t> ParseInteger(std::u16string_view Text) {
  std::size_t i = 0;
  bool negative = false;
  if (!Text.empty() && (Text[0] == u'-' || Text[0] == u'+')) {
    negative = Text[0] == u'-';
    i = 1;
  }
  if (i == Text.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
    // One past the maximum passes here so that "-2147483648" still parses; stopping beyond it
    // keeps a long run of digits from overflowing v.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

bool IsTypable(std::u16string_view Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c >= u'0' && c <= u'9') continue;
    if (i == 0 && (c == u'-' || c == u'+')) continue;
    return false;
  }
  return true;
}

// Digits beyond 32 bits also give MinValue: by default "9999999999" reports 21, not 108.
int32_t TSpinRules::Value(std::u16string_view Text) const {
  return ParseInteger(Text).value_or(MinValue);
}

int32_t TSpinRules::Clamp(int64_t Value) const {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, MinValue, MaxValue));
}

std::u16string TSpinRules::TextOf(int64_t Value) const {
  const std::string digits = std::to_string(Clamp(Value));
  return std::u16string(digits.begin(), digits.end());
}

std::u16string TSpinRules::Stepped(std::u16string_view Text, int32_t Steps) const {
  // Summed in 64 bits, so nothing overflows before the clamp: "200" one step down is 199, shown as
  // "108".
  return TextOf(int64_t{Value(Text)} + int64_t{Steps} * Increment);
}

bool TSpinRules::CanStep(std::u16string_view Text, int32_t Steps) const {
  // Compares text, not values: "200" can step up, since it becomes "108".
  return Stepped(Text, Steps) != Text;
}

std::u16string TSpinRules::Checked(std::u16string_view Text) const {
  return TextOf(Value(Text));
}

}  // namespace zandrel::form
