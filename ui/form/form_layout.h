// What every face of the window shows, written once without a toolkit: the
// client area, each control's rectangle, the texts the controls are created
// with, and the one font they all use. Positions are pixels at 96 dpi; a face
// scales them to its screen (Qt's high-DPI support, Win32's per-monitor DPI).
#pragma once

#include <string_view>

namespace zandrel::form {

// A control's rectangle on the client area: left, top, width and height in
// pixels at 96 dpi.
struct TPlace {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// One control of the layout: where it sits and the text it is created with
// (FormCreate then gives Edit1 and Button1 theirs; a label keeps its left and
// top and sizes itself to its text).
struct TControlLayout {
  TPlace Place;
  std::u16string_view Caption;
};

// The window's stored layout, its controls in the stored order.
struct TFormLayout {
  int ClientWidth = 0;
  int ClientHeight = 0;
  // The font of every control.
  std::u16string_view FontFace;
  int FontPixels = 0;
  TControlLayout Label1;
  TControlLayout Label2;
  TControlLayout Label3;
  TControlLayout Edit1;
  TControlLayout Button1;
  TControlLayout Button2;
  TControlLayout BtnPlay;
  TControlLayout SpinEdit1;  // its text is its value (SPIN_START)
};

// TForm1: a fixed client area of 711 x 167 pixels, Segoe UI at 16 pixels.
inline constexpr TFormLayout FORM1_LAYOUT{
    .ClientWidth = 711,
    .ClientHeight = 167,
    .FontFace = u"Segoe UI",
    .FontPixels = 16,
    .Label1 = {{24, 29, 210, 21}, u"Latin characters are supported"},
    .Label2 = {{552, 29, 117, 21}, u"zandrel.app"},
    .Label3 = {{479, 104, 17, 21}, u"F5"},
    .Edit1 = {{24, 56, 657, 29}, u"Edit1"},
    .Button1 = {{24, 91, 346, 49}, u"Button1"},
    // Below the client area: never seen, but enabled and a tab stop.
    .Button2 = {{495, 223, 186, 49}, u"Test Morse Code Map"},
    .BtnPlay = {{528, 91, 153, 49}, u"Play"},
    .SpinEdit1 = {{392, 101, 67, 32}, u""},
};

}  // namespace zandrel::form
