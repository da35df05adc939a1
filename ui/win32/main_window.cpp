#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

TForm1* Form1 = nullptr;

namespace form = zandrel::form;

namespace {

constexpr wchar_t CLASS_NAME[] = L"ZandrelTForm1";
constexpr UINT_PTR SPIN_SUBCLASS_ID = 1;

// Control ids; none is IDOK or IDCANCEL, which the dialog keys send.
enum : WORD {
  ID_LABEL1 = 100,
  ID_LABEL2,
  ID_LABEL3,
  ID_EDIT1,
  ID_BUTTON1,
  ID_BUTTON2,
  ID_BTNPLAY,
  ID_SPINEDIT1,
  ID_SPINARROWS
};

// The stored layout: left, top, width and height in pixels at 96 dpi.
struct TPlace {
  int Left, Top, Width, Height;
};
constexpr TPlace LABEL1_PLACE{24, 29, 210, 21};
constexpr TPlace LABEL2_PLACE{552, 29, 117, 21};
constexpr TPlace LABEL3_PLACE{479, 104, 17, 21};
constexpr TPlace EDIT1_PLACE{24, 56, 657, 29};
constexpr TPlace BUTTON1_PLACE{24, 91, 346, 49};
// Below the 167-pixel client area: never seen, but enabled and a tab stop.
constexpr TPlace BUTTON2_PLACE{495, 223, 186, 49};
constexpr TPlace BTNPLAY_PLACE{528, 91, 153, 49};
constexpr TPlace SPINEDIT1_PLACE{392, 101, 67, 32};
constexpr int CLIENT_WIDTH = 711;
constexpr int CLIENT_HEIGHT = 167;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::wstring W(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

std::u16string U16(const std::wstring& text) {
  return std::u16string(form::AsU16(text.data(), text.size()));
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The DPI functions of Windows 10 (1607 and later), looked up so that the
// program still starts on the older systems its manifest names.
UINT WindowDpi(HWND hwnd) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi != nullptr) {
    const UINT dpi = getDpi(hwnd);
    if (dpi != 0) return dpi;
  }
  HDC dc = GetDC(hwnd);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(hwnd, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RECT WindowRectForClient(int width, int height, UINT dpi) {
  RECT r{0, 0, width, height};
  using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<TAdjust>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust != nullptr)
    adjust(&r, WINDOW_STYLE, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&r, WINDOW_STYLE, FALSE, 0);
  return r;
}

// The Play command's work on Windows: the system thread pool, and the end call
// sent to the window, which runs it on its thread while the task waits.
void CALLBACK RunPoolWork(PTP_CALLBACK_INSTANCE, void* context) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
  (*work)();
}

form::TPlayHooks Win32PlayHooks(const HWND* window) {
  form::TPlayHooks hooks;
  hooks.StartTask = [](std::function<void()> work) {
    auto context = std::make_unique<std::function<void()>>(std::move(work));
    if (!TrySubmitThreadpoolCallback(RunPoolWork, context.get(), nullptr))
      throw std::runtime_error("The playback task could not be started.");
    context.release();
  };
  // The handle is read when the task ends, on its thread: it is set once
  // before any task starts and never changes while one runs.
  hooks.RunOnWindowThread = [window](const std::function<void()>& call) {
    const HWND hwnd = *window;
    if (hwnd != nullptr)
      SendMessageW(hwnd, WM_ZANDREL_RUN_CALL, 0, reinterpret_cast<LPARAM>(&call));
  };
  hooks.RunWaitingCalls = [] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  };
  return hooks;
}

}  // namespace

// ---- TSaveDialog -------------------------------------------------------------
namespace {

// The common dialog library is loaded on the first Save, not at start-up: it
// brings the shell's libraries with it, which a window that never saves does
// not need.
struct TCommonDialogs {
  using TGetSaveFileName = BOOL(WINAPI*)(LPOPENFILENAMEW);
  using TExtendedError = DWORD(WINAPI*)();
  TGetSaveFileName GetSaveFileName = nullptr;
  TExtendedError ExtendedError = nullptr;
};

const TCommonDialogs& CommonDialogs() {
  static const TCommonDialogs dialogs = [] {
    TCommonDialogs d;
    if (const HMODULE lib = LoadLibraryW(L"comdlg32.dll")) {
      d.GetSaveFileName = reinterpret_cast<TCommonDialogs::TGetSaveFileName>(
          reinterpret_cast<void*>(GetProcAddress(lib, "GetSaveFileNameW")));
      d.ExtendedError = reinterpret_cast<TCommonDialogs::TExtendedError>(
          reinterpret_cast<void*>(GetProcAddress(lib, "CommDlgExtendedError")));
    }
    return d;
  }();
  if (dialogs.GetSaveFileName == nullptr || dialogs.ExtendedError == nullptr)
    throw std::runtime_error("The save dialog is not available (comdlg32.dll).");
  return dialogs;
}

}  // namespace

bool TSaveDialog::Execute(HWND Owner) {
  const TCommonDialogs& dialogs = CommonDialogs();
  // The filter's "|" become the NUL separators of the system's filter, which
  // ends with two NULs.
  std::wstring filter = Filter;
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.append(2, L'\0');
  // Room for a long path (beyond MAX_PATH).
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
  // The platform's defaults for a save dialog; no overwrite question.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!dialogs.GetSaveFileName(&ofn)) {
    const DWORD error = dialogs.ExtendedError();
    if (error != 0)
      throw std::runtime_error("The save dialog failed (error " + std::to_string(error) + ").");
    return false;
  }
  FileName = file.data();
  return true;
}

// ---- TSpinEdit ---------------------------------------------------------------
std::wstring TSpinEdit::Text() const {
  return WindowText(Edit);
}

int32_t TSpinEdit::Value() const {
  return Rules.Value(U16(Text()));
}

void TSpinEdit::SetValue(int32_t Value) {
  const std::wstring text = W(Rules.TextOf(Value));
  if (Text() != text) SetWindowTextW(Edit, text.c_str());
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

// ---- TForm1 ------------------------------------------------------------------
TForm1::TForm1() : FPlay(*this, Win32PlayHooks(&FHandle)) {
  Form1 = this;
  BuildWindow();
  BuildLabels();
  BuildEdit();
  BuildButtons();
  BuildSpinEdit();
  // The client area of 711 x 167 pixels at 96 dpi, scaled for the monitor the
  // system put the window on.
  ApplyDpi(WindowDpi(FHandle));
  const RECT r = WindowRectForClient(Scale(CLIENT_WIDTH), Scale(CLIENT_HEIGHT), FDpi);
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  FitClientArea();
  SetFocus(Edit1);
  FHandlersBound = true;
  form::RunHandler(*this, [this] { FormCreate(FHandle); });
}

TForm1::~TForm1() {
  FPlay.Shutdown();
  FHandlersBound = false;
  if (FHandle != nullptr) DestroyWindow(FHandle);
  if (FFont != nullptr) DeleteObject(FFont);
  if (Form1 == this) Form1 = nullptr;
}

// The window: fixed size, a minimise button but no maximise, the button face,
// the hand pointer and the program's icon. The size is set for the DPI of the
// monitor the system puts the window on (ApplyDpi).
void TForm1::BuildWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW wc{};
  if (!GetClassInfoExW(instance, CLASS_NAME, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = CLASS_NAME;
    if (RegisterClassExW(&wc) == 0)
      throw std::runtime_error("The window class could not be registered.");
  }
  const RECT r = WindowRectForClient(CLIENT_WIDTH, CLIENT_HEIGHT, 96);
  FHandle = CreateWindowExW(0, CLASS_NAME, W(form::CAPTION).c_str(), WINDOW_STYLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            instance, this);
  if (FHandle == nullptr) throw std::runtime_error("The window could not be created.");
}

void TForm1::BuildLabels() {
  const auto label = [this](const wchar_t* text, WORD id) {
    return CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0,
                           0, 0, FHandle, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  };
  Label1 = label(L"Latin characters are supported", ID_LABEL1);
  Label2 = label(L"zandrel.app", ID_LABEL2);
  Label3 = label(L"F5", ID_LABEL3);
}

void TForm1::BuildEdit() {
  Edit1 = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"Edit1",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, FHandle,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_EDIT1)),
                          GetModuleHandleW(nullptr), nullptr);
  // No length limit of the control's own (30000 characters by default).
  SendMessageW(Edit1, EM_SETLIMITTEXT, 0, 0);
}

// Created in the tab order: Save, the unseen self-test button, Play.
void TForm1::BuildButtons() {
  const auto button = [this](const wchar_t* text, WORD id) {
    return CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                           0, 0, 0, 0, FHandle, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  };
  Button1 = button(L"Button1", ID_BUTTON1);
  Button2 = button(L"Test Morse Code Map", ID_BUTTON2);
  BtnPlay = button(L"Play", ID_BTNPLAY);
}

// An edit for the number and an up-down control for the arrows. The up-down
// is no tab stop and has no buddy: its clicks come here as UDN_DELTAPOS and
// step the text by the spin box's rules.
void TForm1::BuildSpinEdit() {
  SpinEdit1.Edit = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0,
      0, FHandle, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_SPINEDIT1)),
      GetModuleHandleW(nullptr), nullptr);
  SpinEdit1.Arrows =
      CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, FHandle,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_SPINARROWS)),
                      GetModuleHandleW(nullptr), nullptr);
  // A wide range around a position that never moves: the arrows never stop at
  // a bound of their own, and up is up.
  SendMessageW(SpinEdit1.Arrows, UDM_SETRANGE32, static_cast<WPARAM>(-1000000), 1000000);
  SendMessageW(SpinEdit1.Arrows, UDM_SETPOS32, 0, 0);
  SetWindowSubclass(SpinEdit1.Edit, SpinEditProc, SPIN_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
  SpinEdit1.Rules = form::PITCH_SPIN;
  // Set before the change handler is bound: Label3 keeps "F5" until the user
  // first changes the pitch.
  SpinEdit1.SetValue(form::SPIN_START);
  FLastSpinText = SpinEdit1.Text();
}

int TForm1::Scale(int pixels) const {
  return MulDiv(pixels, static_cast<int>(FDpi), 96);
}

void TForm1::ApplyDpi(UINT dpi) {
  FDpi = dpi;
  // Segoe UI at 16 pixels at 96 dpi; every control uses it.
  LOGFONTW lf{};
  lf.lfHeight = -Scale(16);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  wcsncpy(lf.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
  const HFONT font = CreateFontIndirectW(&lf);
  for (HWND control : {Label1, Label2, Label3, Edit1, Button1, Button2, BtnPlay, SpinEdit1.Edit})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = font;

  const auto place = [this](HWND control, const TPlace& p) {
    SetWindowPos(control, nullptr, Scale(p.Left), Scale(p.Top), Scale(p.Width), Scale(p.Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(Label1, LABEL1_PLACE);
  place(Label2, LABEL2_PLACE);
  place(Label3, LABEL3_PLACE);
  for (HWND label : {Label1, Label2, Label3}) AutoSizeLabel(label);
  place(Edit1, EDIT1_PLACE);
  place(Button1, BUTTON1_PLACE);
  place(Button2, BUTTON2_PLACE);
  place(BtnPlay, BTNPLAY_PLACE);
  // The arrows take the right end of the spin box's rectangle, as wide as a
  // scroll bar (17 pixels at 96 dpi).
  const int arrows = Scale(17);
  const int left = Scale(SPINEDIT1_PLACE.Left);
  const int top = Scale(SPINEDIT1_PLACE.Top);
  const int width = Scale(SPINEDIT1_PLACE.Width);
  const int height = Scale(SPINEDIT1_PLACE.Height);
  const int arrowsWidth = std::min(arrows, width / 2);
  SetWindowPos(SpinEdit1.Edit, nullptr, left, top, width - arrowsWidth, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(SpinEdit1.Arrows, nullptr, left + width - arrowsWidth, top, arrowsWidth, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the client area exactly the designed size at the current DPI, whatever
// frame the system draws around it (its metrics may lag a DPI change).
void TForm1::FitClientArea() {
  RECT window, client;
  GetWindowRect(FHandle, &window);
  GetClientRect(FHandle, &client);
  const int width = (window.right - window.left) + Scale(CLIENT_WIDTH) - client.right;
  const int height = (window.bottom - window.top) + Scale(CLIENT_HEIGHT) - client.bottom;
  if (client.right != Scale(CLIENT_WIDTH) || client.bottom != Scale(CLIENT_HEIGHT))
    SetWindowPos(FHandle, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sizes a label to its text in the window's font, keeping its left and top.
void TForm1::AutoSizeLabel(HWND label) {
  const std::wstring text = WindowText(label);
  HDC dc = GetDC(label);
  const HGDIOBJ old = SelectObject(dc, FFont);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (text.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    size.cy = tm.tmHeight;
  }
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm1::Run(int CmdShow) {
  ShowWindow(FHandle, CmdShow);
  UpdateWindow(FHandle);
  FRunning = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslateMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  FRunning = false;
  return 0;
}

bool TForm1::PreTranslateMessage(MSG& Msg) {
  if (FHandle == nullptr) return false;
  if (Msg.message == WM_KEYDOWN && Msg.wParam == VK_RETURN) {
    // Enter presses the focused button, as Space does.
    const HWND focus = GetFocus();
    for (HWND button : {Button1, Button2, BtnPlay}) {
      if (focus == button && IsWindowEnabled(button)) {
        SendMessageW(FHandle, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return true;
      }
    }
  }
  return IsDialogMessageW(FHandle, &Msg) != FALSE;
}

template <class Handler>
void TForm1::RunGuarded(Handler&& handler) {
  form::RunHandler(*this, std::forward<Handler>(handler));
}

LRESULT CALLBACK TForm1::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->FHandle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HandleMessage(hwnd, msg, wParam, lParam);
}

LRESULT TForm1::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      HandleCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == SpinEdit1.Arrows && header->code == UDN_DELTAPOS) {
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        // A click on an arrow takes the focus to the edit, as the spin box is one control.
        if (GetFocus() != SpinEdit1.Edit) SetFocus(SpinEdit1.Edit);
        SpinEdit1.Step(change->iDelta > 0 ? 1 : -1);
        return TRUE;  // the up-down keeps its position
      }
      break;
    }
    case WM_SETCURSOR: {
      // The hand over the window, Save and Play; the others keep the cursor of
      // their kind (labels let the mouse through to the window).
      const auto under = reinterpret_cast<HWND>(wParam);
      if (LOWORD(lParam) == HTCLIENT && (under == Button1 || under == BtnPlay)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      if (under != hwnd) return FALSE;
      break;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ApplyDpi(HIWORD(wParam));
      const RECT r = WindowRectForClient(Scale(CLIENT_WIDTH), Scale(CLIENT_HEIGHT), FDpi);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, r.right - r.left,
                   r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      FitClientArea();
      return 0;
    }
    case WM_ZANDREL_RUN_CALL:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    case WM_CLOSE:
      // Closing while a text plays stops it; the window closes once it has ended.
      if (FPlay.QueryClose()) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      FHandle = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (FRunning) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TForm1::HandleCommand(WORD id, WORD code, HWND control) {
  if (!FHandlersBound) return;
  if (code == BN_CLICKED) {
    // A disabled button ignores clicks, also those sent to it as messages.
    if (control == nullptr || !IsWindowEnabled(control)) return;
    if (control == Button1) RunGuarded([&] { Button1Click(control); });
    if (control == Button2) RunGuarded([&] { Button2Click(control); });
    if (control == BtnPlay) RunGuarded([&] { BtnPlayClick(control); });
    return;
  }
  if (id == ID_SPINEDIT1 && code == EN_CHANGE) {
    // Only a sign and digits may stand while typing; a paste of anything else
    // is taken back.
    const std::wstring text = SpinEdit1.Text();
    if (!form::IsTypable(U16(text))) {
      SetWindowTextW(SpinEdit1.Edit, FLastSpinText.c_str());
      SendMessageW(SpinEdit1.Edit, EM_SETSEL, FLastSpinText.size(), FLastSpinText.size());
      return;
    }
    FLastSpinText = text;
    RunGuarded([&] { SpinEdit1Change(control); });
    return;
  }
  if (id == ID_SPINEDIT1 && code == EN_KILLFOCUS) SpinEdit1.CheckValue();
}

LRESULT CALLBACK TForm1::SpinEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data) {
  return reinterpret_cast<TForm1*>(data)->HandleSpinEditMessage(hwnd, msg, wParam, lParam);
}

// The spin box's keys: every arrow and page key, and every notch of the wheel,
// steps by one; a character that would make the text no integer is refused.
LRESULT TForm1::HandleSpinEditMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_PRIOR) {
        SpinEdit1.Step(1);
        return 0;
      }
      if (wParam == VK_DOWN || wParam == VK_NEXT) {
        SpinEdit1.Step(-1);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam >= 0x20) {
        DWORD start = 0, end = 0;
        SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        std::wstring text = SpinEdit1.Text();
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
      if (notches != 0) SpinEdit1.Step(notches);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, SpinEditProc, SPIN_SUBCLASS_ID);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// ---- Handlers ----------------------------------------------------------------
void TForm1::FormCreate(HWND Sender) {
  (void)Sender;
  SetWindowTextW(Edit1, W(form::START_TEXT).c_str());
  SetWindowTextW(Button1, W(form::SAVE_CAPTION).c_str());
  SaveDialog1.Filter = W(form::SAVE_FILTER);
  SaveDialog1.DefaultExt = W(form::SAVE_DEFAULT_EXT);
}

void TForm1::Button1Click(HWND Sender) {
  (void)Sender;
  form::Button1Click(*this);
}

void TForm1::Button2Click(HWND Sender) {
  (void)Sender;
  form::Button2Click(*this);
}

void TForm1::BtnPlayClick(HWND Sender) {
  (void)Sender;
  FPlay.BtnPlayClick();
}

void TForm1::SpinEdit1Change(HWND Sender) {
  (void)Sender;
  form::SpinEdit1Change(*this);
}

// ---- The form logic's view ---------------------------------------------------
std::u16string TForm1::EditText() const {
  return U16(WindowText(Edit1));
}

int32_t TForm1::SpinValue() const {
  return SpinEdit1.Value();
}

std::optional<std::u16string> TForm1::ExecuteSaveDialog() {
  if (!SaveDialog1.Execute(FHandle)) return std::nullopt;
  return U16(SaveDialog1.FileName);
}

void TForm1::ShowBox(form::TBoxKind Kind, std::u16string_view Text) {
  const UINT icon = Kind == form::TBoxKind::Information ? MB_ICONINFORMATION
                    : Kind == form::TBoxKind::Warning   ? MB_ICONWARNING
                                                        : MB_ICONERROR;
  MessageBoxW(FHandle, W(Text).c_str(), W(form::CAPTION).c_str(), MB_OK | icon);
}

void TForm1::SetNoteLabel(std::u16string_view Text) {
  SetWindowTextW(Label3, W(Text).c_str());
  AutoSizeLabel(Label3);
}

void TForm1::SetPlayEnabled(bool Enabled) {
  EnableWindow(BtnPlay, Enabled ? TRUE : FALSE);
}

void TForm1::CloseWindow() {
  if (FHandle != nullptr) DestroyWindow(FHandle);
}
