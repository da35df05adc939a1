// TForm1 on Windows: Zandrel's one main window built from the Win32 controls
// the window is made of (labels are static controls, the edit an edit control,
// the spin box an edit with an up-down control, the save dialog the system's).
// What the window does is the toolkit-neutral form logic (ui/form/); this class
// makes the controls, forwards their messages there and shows what it is told.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/form/form_logic.h"
#include "ui/form/play_command.h"
#include "ui/win32/save_dialog.h"
#include "ui/win32/spin_edit.h"

class TForm1 final : public zandrel::form::TFormFace {
 public:
  // Creates the window (not shown yet) with its controls, then runs FormCreate.
  TForm1();
  // Stops a playback still running and destroys the window if it is still there.
  ~TForm1();

  // The window; null once it has been destroyed (closed).
  HWND Handle() const { return FHandle; }

  // Shows the window and runs the message loop until the window is closed.
  int Run(int CmdShow);

  // The keyboard of a dialog for a message the loop took from the queue: Tab
  // and Shift+Tab through the controls, Enter and Space press the focused
  // button. True when the message was handled and must not be dispatched.
  bool PreTranslateMessage(MSG& Msg);

  // The controls, in the order of the stored layout.
  HWND Edit1 = nullptr;
  HWND Button1 = nullptr;
  TSaveDialog SaveDialog1;
  HWND Button2 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND BtnPlay = nullptr;
  TSpinEdit SpinEdit1;
  HWND Label3 = nullptr;
  // The Play command: its one playback task and what closing does to it.
  zandrel::form::TPlayCommand FPlay;

  // Event handlers. Each takes the control that raised the event and ignores
  // it. An exception that escapes one is shown in the error box.
  void FormCreate(HWND Sender);
  void Button1Click(HWND Sender);
  void Button2Click(HWND Sender);
  void BtnPlayClick(HWND Sender);
  void SpinEdit1Change(HWND Sender);

  // The dots per inch the window is laid out for (96: no scaling).
  UINT Dpi() const { return FDpi; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void HandleCommand(WORD id, WORD code, HWND control);

  // The builders of the constructor, in the order it runs them.
  void BuildWindow();
  void BuildLabels();
  void BuildEdit();
  void BuildButtons();
  void BuildSpinEdit();
  // Font and positions for the current DPI; run again when the DPI changes.
  void ApplyDpi(UINT dpi);
  void FitClientArea();
  int Scale(int pixels) const;
  void AutoSizeLabel(HWND label);

  // Runs a handler through the form logic's RunHandler (the error box).
  template <class Handler>
  void RunGuarded(Handler&& handler);

  // The form logic's view of this window (zandrel::form::TFormFace).
  std::u16string EditText() const override;
  int32_t SpinValue() const override;
  std::optional<std::u16string> ExecuteSaveDialog() override;
  void ShowBox(zandrel::form::TBoxKind Kind, std::u16string_view Text) override;
  void SetNoteLabel(std::u16string_view Text) override;
  void SetPlayEnabled(bool Enabled) override;
  void CloseWindow() override;

  HWND FHandle = nullptr;
  HFONT FFont = nullptr;
  UINT FDpi = 96;
  bool FHandlersBound = false;  // the change handler runs from then on
  bool FRunning = false;        // Run's loop ends when the window goes
};

// The one main window, set while it exists.
extern TForm1* Form1;

// Message ids of the window beyond the system's.
inline constexpr UINT WM_ZANDREL_RUN_CALL = WM_APP + 1;  // lParam: const std::function<void()>*
