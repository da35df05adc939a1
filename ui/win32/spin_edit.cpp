#include "ui/win32/spin_edit.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/win32/wide_text.h"

namespace form = zandrel::form;
using zandrel::win32::U16;
using zandrel::win32::W;
using zandrel::win32::WindowText;

namespace {

constexpr UINT_PTR EDIT_SUBCLASS_ID = 1;

}  // namespace

void TSpinEdit::Create(HWND Parent, WORD EditId, WORD ArrowsId) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  Edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, Parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(EditId)), instance, nullptr);
  Arrows =
      CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Parent,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ArrowsId)), instance, nullptr);
  // A wide range around a position that never moves: the arrows never stop at
  // a bound of their own, and up is up.
  SendMessageW(Arrows, UDM_SETRANGE32, static_cast<WPARAM>(-1000000), 1000000);
  SendMessageW(Arrows, UDM_SETPOS32, 0, 0);
  SetWindowSubclass(Edit, EditProc, EDIT_SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
  FLastText = Text();
}

void TSpinEdit::SetBounds(int Left, int Top, int Width, int Height, int ArrowsWidth) {
  const int arrows = std::min(ArrowsWidth, Width / 2);
  SetWindowPos(Edit, nullptr, Left, Top, Width - arrows, Height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(Arrows, nullptr, Left + Width - arrows, Top, arrows, Height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring TSpinEdit::Text() const {
  return WindowText(Edit);
}

int32_t TSpinEdit::Value() const {
  return Rules.Value(U16(Text()));
}

void TSpinEdit::SetValue(int32_t Value) {
  const std::wstring text = W(Rules.TextOf(Value));
  if (Text() != text) SetWindowTextW(Edit, text.c_str());
  // Also before the parent hands on EN_CHANGE (while the window is built).
  FLastText = text;
}

void TSpinEdit::Step(int32_t Steps) {
  const std::wstring text = W(Rules.Stepped(U16(Text()), Steps));
  if (Text() != text) SetWindowTextW(Edit, text.c_str());
  SendMessageW(Edit, EM_SETSEL, 0, -1);
}

void TSpinEdit::CheckValue() {
  const std::wstring text = W(Rules.Checked(U16(Text())));
  if (Text() != text) SetWindowTextW(Edit, text.c_str());
}

bool TSpinEdit::TextChanged() {
  // Only a sign and digits may stand while typing; a paste of anything else
  // is taken back.
  const std::wstring text = Text();
  if (!form::IsTypable(U16(text))) {
    SetWindowTextW(Edit, FLastText.c_str());
    SendMessageW(Edit, EM_SETSEL, FLastText.size(), FLastText.size());
    return false;
  }
  FLastText = text;
  return true;
}

void TSpinEdit::ArrowsDeltaPos(int Delta) {
  if (GetFocus() != Edit) SetFocus(Edit);
  Step(Delta > 0 ? 1 : -1);
}

LRESULT CALLBACK TSpinEdit::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR data) {
  return reinterpret_cast<TSpinEdit*>(data)->HandleEditMessage(hwnd, msg, wParam, lParam);
}

// The edit's keys: every arrow and page key, and every notch of the wheel,
// steps by one; a character that would make the text no integer is refused.
LRESULT TSpinEdit::HandleEditMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_PRIOR) {
        Step(1);
        return 0;
      }
      if (wParam == VK_DOWN || wParam == VK_NEXT) {
        Step(-1);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam >= 0x20) {
        DWORD start = 0, end = 0;
        SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        std::wstring text = Text();
        text.replace(start, end - start, 1, static_cast<wchar_t>(wParam));
        if (!form::IsTypable(U16(text))) {
          MessageBeep(MB_OK);
          return 0;
        }
      }
      break;
    case WM_MOUSEWHEEL: {
      FWheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = FWheelRest / WHEEL_DELTA;
      FWheelRest %= WHEEL_DELTA;
      if (notches != 0) Step(notches);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, EditProc, EDIT_SUBCLASS_ID);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}
