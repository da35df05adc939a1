// Drives the modal windows an action of the Win32 window opens (message boxes,
// the system's save dialog) from a second thread that finds them on the
// window's thread, reads them and presses their buttons, so the tests click
// through the real window as a user would.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What a message box showed.
struct TBoxSeen {
  bool Shown = false;
  std::wstring Caption;
  std::wstring Text;
  LPCWSTR Icon = nullptr;  // IDI_INFORMATION, IDI_WARNING, IDI_ERROR; null: none found
  HWND Owner = nullptr;
  bool OkOnly = false;  // one button, OK
};

inline std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The file-type list and the file-name box of the system's save dialog.
constexpr int FILE_TYPES_ID = 0x470;       // cmb1
constexpr int FILE_NAME_COMBO_ID = 0x47C;  // cmb13 (newer dialogs)
constexpr int FILE_NAME_EDIT_ID = 0x480;   // edt1 (older dialogs)

inline bool IsSaveDialog(HWND w) {
  return GetDlgItem(w, FILE_TYPES_ID) != nullptr;
}

class TModalDriver {
 public:
  // Runs on the driver's thread with the modal window; must close it.
  using THandler = std::function<void(HWND)>;

  TModalDriver& Then(THandler handler) {
    FHandlers.push_back(std::move(handler));
    return *this;
  }

  // Reads the next modal window as a message box and presses its OK.
  TModalDriver& ThenBox(TBoxSeen& seen) {
    return Then([&seen](HWND box) {
      seen.Shown = true;
      seen.Caption = TextOf(box);
      seen.Owner = GetWindow(box, GW_OWNER);
      int buttons = 0;
      std::pair<TBoxSeen*, int*> context(&seen, &buttons);
      EnumChildWindows(
          box,
          [](HWND child, LPARAM data) -> BOOL {
            auto& [s, count] = *reinterpret_cast<std::pair<TBoxSeen*, int*>*>(data);
            const std::wstring cls = ClassOf(child);
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (_wcsicmp(cls.c_str(), L"Static") == 0) {
              if ((style & SS_TYPEMASK) == SS_ICON) {
                const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
                for (LPCWSTR id : {IDI_INFORMATION, IDI_WARNING, IDI_ERROR})
                  if (icon != nullptr && icon == LoadIconW(nullptr, id)) s->Icon = id;
              } else if (GetWindowTextLengthW(child) > 0) {
                s->Text = TextOf(child);
              }
            } else if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
              ++*count;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&context));
      seen.OkOnly = buttons == 1 && GetDlgItem(box, IDOK) != nullptr;
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    });
  }

  // Types path (a full path, perhaps without extension) into the next save
  // dialog's file name and presses Save. Filters gets the file-type entries.
  TModalDriver& ThenSaveAs(const std::wstring& path, std::vector<std::wstring>* filters = nullptr) {
    return Then([path, filters](HWND dialog) {
      if (filters != nullptr) *filters = FileTypes(dialog);
      HWND name = GetDlgItem(dialog, FILE_NAME_COMBO_ID);
      if (name == nullptr) name = GetDlgItem(dialog, FILE_NAME_EDIT_ID);
      SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
  }

  // Cancels the next modal window.
  TModalDriver& ThenCancel() {
    return Then([](HWND w) { Close(w); });
  }

  // Runs action on this (the window's) thread. Each modal window opened
  // meanwhile goes to the next handler; one beyond them is cancelled.
  void Run(const std::function<void()>& action) {
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread driver([&] {
      std::set<HWND> handled;
      while (!done.load()) {
        HWND found = FindModal(thread, handled);
        if (found != nullptr) {
          handled.insert(found);
          THandler handler;
          {
            std::lock_guard<std::mutex> lock(FMutex);
            Seen.push_back(IsSaveDialog(found) ? L"dialog" : L"box");
            if (!FHandlers.empty()) {
              handler = std::move(FHandlers.front());
              FHandlers.pop_front();
            }
          }
          if (handler)
            handler(found);
          else
            Close(found);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    action();
    done = true;
    driver.join();
  }

  // What appeared, in order: "box" or "dialog".
  std::vector<std::wstring> Seen;

  static std::vector<std::wstring> FileTypes(HWND dialog) {
    std::vector<std::wstring> entries;
    const HWND types = GetDlgItem(dialog, FILE_TYPES_ID);
    const auto count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring text(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXTLEN, i, 0)) + 1,
                        L'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
      entries.push_back(text);
    }
    return entries;
  }

 private:
  static void Close(HWND w) { PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

  // A visible dialog-class window of thread, not handled yet.
  static HWND FindModal(DWORD thread, const std::set<HWND>& handled) {
    struct TSearch {
      const std::set<HWND>* Handled;
      HWND Found = nullptr;
    } search{&handled};
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<TSearch*>(data);
          if (ClassOf(w) == L"#32770" && IsWindowVisible(w) && !s->Handled->count(w)) {
            s->Found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
  }

  std::mutex FMutex;
  std::deque<THandler> FHandlers;
};
