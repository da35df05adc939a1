// TSaveDialog on Windows: the window's file-save dialog as a component that
// holds its settings (filter, default extension) and the chosen file name.
// The system's common dialog library is loaded the first time it is shown, so
// the window opens without the cost of a dialog that may never be used.
#pragma once

#include <windows.h>

#include <string>

struct TSaveDialog {
  // "description|pattern|description|pattern...", one entry per pair.
  std::wstring Filter;
  // Added to a name typed without an extension ("mid": abc becomes abc.mid).
  std::wstring DefaultExt;
  // The full path chosen by the last Execute that returned true.
  std::wstring FileName;

  // Shows the system's save dialog modally over Owner. True when the user
  // confirmed a file name; false when cancelled. An existing file is chosen
  // without a question. Throws when the dialog itself fails.
  bool Execute(HWND Owner);
};
