#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/form/form_layout.h"
#include "ui/win32/wide_text.h"

TForm1* Form1 = nullptr;

namespace form = zandrel::form;
using zandrel::win32::U16;
using zandrel::win32::W;
using zandrel::win32::WindowText;

namespace {

constexpr wchar_t CLASS_NAME[] = L"ZandrelTForm1";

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

// The stored layout, the same as the Qt window's.
constexpr const form::TFormLayout& LAYOUT = form::FORM1_LAYOUT;
// The arrows of the spin box are as wide as a scroll bar (17 pixels at 96 dpi).
constexpr int SPIN_ARROWS_WIDTH = 17;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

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
  const RECT r = WindowRectForClient(Scale(LAYOUT.ClientWidth), Scale(LAYOUT.ClientHeight), FDpi);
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
  const RECT r = WindowRectForClient(LAYOUT.ClientWidth, LAYOUT.ClientHeight, 96);
  FHandle = CreateWindowExW(0, CLASS_NAME, W(form::CAPTION).c_str(), WINDOW_STYLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            instance, this);
  if (FHandle == nullptr) throw std::runtime_error("The window could not be created.");
}

void TForm1::BuildLabels() {
  const auto label = [this](const form::TControlLayout& layout, WORD id) {
    return CreateWindowExW(0, L"STATIC", W(layout.Caption).c_str(),
                           WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, FHandle,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  };
  Label1 = label(LAYOUT.Label1, ID_LABEL1);
  Label2 = label(LAYOUT.Label2, ID_LABEL2);
  Label3 = label(LAYOUT.Label3, ID_LABEL3);
}

void TForm1::BuildEdit() {
  Edit1 = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", W(LAYOUT.Edit1.Caption).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, FHandle,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_EDIT1)),
                          GetModuleHandleW(nullptr), nullptr);
  // No length limit of the control's own (30000 characters by default).
  SendMessageW(Edit1, EM_SETLIMITTEXT, 0, 0);
}

// Created in the tab order: Save, the unseen self-test button, Play.
void TForm1::BuildButtons() {
  const auto button = [this](const form::TControlLayout& layout, WORD id) {
    return CreateWindowExW(0, L"BUTTON", W(layout.Caption).c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, FHandle,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  };
  Button1 = button(LAYOUT.Button1, ID_BUTTON1);
  Button2 = button(LAYOUT.Button2, ID_BUTTON2);
  BtnPlay = button(LAYOUT.BtnPlay, ID_BTNPLAY);
}

// The spin box's edit and arrows; the arrows' clicks come here as
// UDN_DELTAPOS and are handed back to it.
void TForm1::BuildSpinEdit() {
  SpinEdit1.Create(FHandle, ID_SPINEDIT1, ID_SPINARROWS);
  SpinEdit1.Rules = form::PITCH_SPIN;
  // Set before the change handler is bound: Label3 keeps "F5" until the user
  // first changes the pitch.
  SpinEdit1.SetValue(form::SPIN_START);
}

int TForm1::Scale(int pixels) const {
  return MulDiv(pixels, static_cast<int>(FDpi), 96);
}

void TForm1::ApplyDpi(UINT dpi) {
  FDpi = dpi;
  // Segoe UI at 16 pixels at 96 dpi; every control uses it.
  LOGFONTW lf{};
  lf.lfHeight = -Scale(LAYOUT.FontPixels);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  wcsncpy(lf.lfFaceName, W(LAYOUT.FontFace).c_str(), LF_FACESIZE - 1);
  const HFONT font = CreateFontIndirectW(&lf);
  for (HWND control : {Label1, Label2, Label3, Edit1, Button1, Button2, BtnPlay, SpinEdit1.Edit})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = font;

  const auto place = [this](HWND control, const form::TControlLayout& layout) {
    const form::TPlace& p = layout.Place;
    SetWindowPos(control, nullptr, Scale(p.Left), Scale(p.Top), Scale(p.Width), Scale(p.Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(Label1, LAYOUT.Label1);
  place(Label2, LAYOUT.Label2);
  place(Label3, LAYOUT.Label3);
  for (HWND label : {Label1, Label2, Label3}) AutoSizeLabel(label);
  place(Edit1, LAYOUT.Edit1);
  place(Button1, LAYOUT.Button1);
  place(Button2, LAYOUT.Button2);
  place(BtnPlay, LAYOUT.BtnPlay);
  const form::TPlace& spin = LAYOUT.SpinEdit1.Place;
  SpinEdit1.SetBounds(Scale(spin.Left), Scale(spin.Top), Scale(spin.Width), Scale(spin.Height),
                      Scale(SPIN_ARROWS_WIDTH));
}

// Makes the client area exactly the designed size at the current DPI, whatever
// frame the system draws around it (its metrics may lag a DPI change).
void TForm1::FitClientArea() {
  RECT window, client;
  GetWindowRect(FHandle, &window);
  GetClientRect(FHandle, &client);
  const int clientWidth = Scale(LAYOUT.ClientWidth);
  const int clientHeight = Scale(LAYOUT.ClientHeight);
  const int width = (window.right - window.left) + clientWidth - client.right;
  const int height = (window.bottom - window.top) + clientHeight - client.bottom;
  if (client.right != clientWidth || client.bottom != clientHeight)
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
        SpinEdit1.ArrowsDeltaPos(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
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
      const RECT r =
          WindowRectForClient(Scale(LAYOUT.ClientWidth), Scale(LAYOUT.ClientHeight), FDpi);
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
    if (SpinEdit1.TextChanged()) RunGuarded([&] { SpinEdit1Change(control); });
    return;
  }
  if (id == ID_SPINEDIT1 && code == EN_KILLFOCUS) SpinEdit1.CheckValue();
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
