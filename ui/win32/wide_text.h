// Texts between the form logic (UTF-16 in std::u16string) and the Win32 face
// (UTF-16 in std::wstring): the same code units, copied as they are.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/form/form_logic.h"

namespace zandrel::win32 {

inline std::wstring W(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::u16string U16(const std::wstring& text) {
  return std::u16string(zandrel::form::AsU16(text.data(), text.size()));
}

// The text of a window or control.
inline std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace zandrel::win32
