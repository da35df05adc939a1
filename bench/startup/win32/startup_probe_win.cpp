// Start-up probe on Windows: starts as zandrel.exe does (one window, the
// message loop) and ends once the window is shown and every paint it asked
// for is done, so a whole run of the process is the time from process start
// to a shown window. Built twice: with Zandrel's TForm1, and with a bare
// window holding one button (the floor), with the same flags and resources.
//   probe                 exits once shown and painted
//   probe --idle-ms N     stays N ms longer, then prints its working set (kB)
#include <windows.h>
// The process status header needs windows.h first.
#include <psapi.h>

#include <cstdio>
#include <cwchar>

#ifdef ZANDREL_PROBE_FORM
#include "ui/win32/main_window.h"
#endif

namespace {

#ifndef ZANDREL_PROBE_FORM
LRESULT CALLBACK BareProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeBareWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"Bare";
  RegisterClassExW(&wc);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, 711, 167};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd =
      CreateWindowExW(0, L"Bare", L"Bare", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                      r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  CreateWindowExW(0, L"BUTTON", L"Play", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 528,
                  91, 153, 49, hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  return hwnd;
}
#endif

// Handles messages until none is waiting: every paint the shown window and
// its controls asked for is done.
void PumpUntilIdle() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  int idleMs = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wcscmp(argv[i], L"--idle-ms") == 0) idleMs = _wtoi(argv[i + 1]);
#ifdef ZANDREL_PROBE_FORM
  TForm1 form;
  const HWND hwnd = form.Handle();
#else
  const HWND hwnd = MakeBareWindow();
#endif
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  PumpUntilIdle();
  if (idleMs > 0) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(idleMs);
    while (GetTickCount() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      PumpUntilIdle();
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("%lu\n", static_cast<unsigned long>(counters.WorkingSetSize / 1024));
  }
  return 0;
}
