#include "ui/win32/save_dialog.h"

#include <commdlg.h>

#include <stdexcept>
#include <string>
#include <vector>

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
