// Zandrel's start-up on Windows: the one main window and the message loop. No
// command line of its own, no settings, no files read.
#include <windows.h>

#include <exception>
#include <string>

#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int CmdShow) {
  // The first window made is the main window and carries the taskbar button;
  // closing it ends the loop and the program.
  try {
    TForm1 form;
    return form.Run(CmdShow);
  } catch (const std::exception& e) {
    const std::u16string text = zandrel::form::Utf16FromUtf8(e.what());
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"Zandrel",
                MB_OK | MB_ICONERROR);
    return 1;
  }
}
