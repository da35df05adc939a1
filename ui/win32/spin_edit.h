// TSpinEdit on Windows: the window's integer spin box, an edit control with an
// up-down control beside it. Any integer may stand in its text while the user
// types and is the value it reports; every arrow, arrow key, page key and wheel
// notch steps by the increment; leaving the box brings the value into range.
// The rules are the form logic's (ui/form/spin_rules.h), shared with the Qt
// window; this class owns the two controls and the edit's keys.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/form/spin_rules.h"

struct TSpinEdit {
  HWND Edit = nullptr;
  HWND Arrows = nullptr;
  zandrel::form::TSpinRules Rules;

  TSpinEdit() = default;
  // The edit's messages come to this object: it stays where it was created.
  TSpinEdit(const TSpinEdit&) = delete;
  TSpinEdit& operator=(const TSpinEdit&) = delete;

  // Makes the edit (a tab stop, EditId) and then the arrows (no tab stop,
  // ArrowsId) as children of Parent, both of no size until SetBounds. The
  // arrows have no buddy: their clicks come to Parent as UDN_DELTAPOS, which
  // it hands to ArrowsDeltaPos. Throws nothing; a control the system could
  // not make stays null.
  void Create(HWND Parent, WORD EditId, WORD ArrowsId);
  // Places the spin box in the given rectangle (pixels): the arrows take its
  // right end, ArrowsWidth wide but at most half of it.
  void SetBounds(int Left, int Top, int Width, int Height, int ArrowsWidth);

  std::wstring Text() const;
  // The integer in the text, or the minimum while it is not one.
  int32_t Value() const;
  // Sets the value brought into range and rewrites the text.
  void SetValue(int32_t Value);
  // Steps (negative: down) by the increment; the text is then selected.
  void Step(int32_t Steps);
  // Brings the value into range and rewrites the text in its plain form.
  void CheckValue();

  // The edit's EN_CHANGE: true when the new text may stand (a sign and
  // digits); anything else (a paste) is taken back, and false.
  bool TextChanged();
  // The arrows' UDN_DELTAPOS: the focus comes to the edit, as the spin box is
  // one control, and the value steps one up (Delta > 0) or down.
  void ArrowsDeltaPos(int Delta);

 private:
  static LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR data);
  LRESULT HandleEditMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  std::wstring FLastText;  // the last text that was typable
  int FWheelRest = 0;      // the part of a wheel notch turned so far
};
