// The Win32 window under Wine: the real TForm1 created and driven with window
// messages and keys as a user's input arrives: its layout, texts, font and
// cursors, the tab order, the spin box, Save through the system's save dialog,
// the message boxes, the self-test and Play with closing during a playback.
#include <windows.h>
// The common controls' header needs windows.h first.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <span>
#include <vector>

#include "midifile/morse_track.h"
#include "modal_driver_win.h"
#include "morse/morse_map.h"
#include "morse/self_test.h"
#include "playback/backends/recording_output.h"
#include "ui/win32/main_window.h"

// Rectangles compared and printed by GoogleTest.
bool operator==(const RECT& a, const RECT& b) {
  // Both operators stand in the global namespace, where RECT itself lives, because GoogleTest's
  // templates find them by argument-dependent lookup; inside the unnamed namespace they would not
  // be found.
  return EqualRect(&a, &b) != FALSE;
}
std::ostream& operator<<(std::ostream& os, const RECT& r) {
  // Prints width and height instead of right and bottom, as the layout tables give them: RECT{24,
  // 56, 681, 85} appears as {24, 56, 657 x 29}.
  return os << "{" << r.left << ", " << r.top << ", " << r.right - r.left << " x "
            << r.bottom - r.top << "}";
}

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Runs the window's messages through its own keyboard handling, as Run does,
// until pred holds or timeoutMs passed. True when pred held.
bool PumpUntil(TForm1& form, const std::function<bool()>& pred, int timeoutMs = 2000) {
  const auto giveUp = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG msg;
    // The queue is emptied before pred is looked at, so even a timeout of 0 delivers everything
    // already posted.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message the form has used up, such as a Tab that moved the focus, must not reach the
      // control as well.
      if (form.PreTranslateMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Tested before the deadline, so a condition that came true during the last wait still counts
    // as success.
    if (pred()) return true;
    if (steady_clock::now() > giveUp) return false;
    // Sleeps until a message arrives, but 5 ms at most, because pred may depend on another thread
    // that posts nothing here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// Delivers what is queued now and returns: the predicate never holds and the deadline is already
// due, so PumpUntil gives up after emptying the queue at least once.
void Pump(TForm1& form) {
  PumpUntil(
      form, [] { return false; }, 0);
}

// One key pressed and released on the focused control, through the window's
// keyboard handling. Shift is held for the key when shift is set.
void Key(TForm1& form, WPARAM vk, bool shift = false) {
  // The other keys keep their state; only Shift is set. 0x80 is the "key is down" bit, and the
  // table belongs to this thread, where GetKeyState reads it.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    // The focus is read again for each message, so after a Tab the key-up goes to the control that
    // has just received the focus. The lParam is a repeat count of 1; for the key-up the top two
    // bits also say that the key was down and is being released.
    MSG msg{GetFocus(), message, vk, message == WM_KEYDOWN ? 1 : 0xC0000001, 0, {}};
    if (!form.PreTranslateMessage(msg)) {
      // TranslateMessage only posts the WM_CHAR; the Pump below delivers it before the next key
      // message.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Pump(form);
  }
  // Shift is released again, or the keys of later calls would be read as shifted.
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

// Types text into the focused control, one character at a time.
void Type(TForm1& form, const std::wstring& text) {
  for (wchar_t c : text) {
    // WM_CHAR goes straight to the control, past PreTranslateMessage and the keyboard layout, so
    // any character can be typed whatever layout is active.
    SendMessageW(GetFocus(), WM_CHAR, c, 1);
    Pump(form);
  }
}

std::wstring Text(HWND hwnd) {
  return TextOf(hwnd);
}

// A control's rectangle on the client area of the window.
RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // GetWindowRect answers in screen coordinates. The rectangle is converted as two points, its top
  // left and bottom right corners, to the client area of the control's parent.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT Union(RECT a, RECT b) {
  RECT u;
  UnionRect(&u, &a, &b);
  return u;
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps every byte as it is on disk, with no line-end conversion. A file that cannot
  // be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file the core writes for text at the window's settings.
std::string CoreFile(const fs::path& dir, const std::wstring& text, uint8_t note) {
  const fs::path path = dir / "core-reference.mid";
  // wchar_t is a 16-bit unit on Windows, so the text copies into UTF-16 one to one. Only text and
  // note vary; the other settings are fixed here, so a window that saved with different ones would
  // fail the comparison.
  zandrel::SaveMorseMidi(path, std::u16string(text.begin(), text.end()), 18, 120, 480, 0, note, 100,
                         -1);
  std::string bytes = ReadFile(path);
  // The reference goes as soon as it has been read, leaving only the window's own files in the
  // folder.
  fs::remove(path);
  return bytes;
}

// Gives each test a new, shown window and an empty folder named after the test, so neither
// settings nor files pass from one test to the next.
class TWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm = std::make_unique<TForm1>();
    ShowWindow(FForm->Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(FForm->Handle());
    // Lets the messages of showing and activating the window run before a test looks at the focus
    // or the layout.
    Pump(*FForm);
    FDir = fs::temp_directory_path() /
           (std::string("zandrel-window-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run of the same test may have left behind.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override {
    FForm.reset();
    // The save dialog makes the chosen folder the current one, as it does on
    // Windows by default; a current folder cannot be removed.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(FDir);
  }

  // Converts a length given at 96 dpi to the window's dpi. MulDiv rounds to the nearest whole
  // number, halves upwards: 29 at 144 dpi is 43.5 and gives 44.
  int Scale(int v) const { return MulDiv(v, static_cast<int>(FForm->Dpi()), 96); }
  // Position and size are rounded separately and then added. At 144 dpi a top of 91 and a height
  // of 49 give 137 + 74 = 211, while scaling the bottom edge, 140, would give 210.
  RECT Scaled(int l, int t, int w, int h) const {
    return RECT{Scale(l), Scale(t), Scale(l) + Scale(w), Scale(t) + Scale(h)};
  }
  // BM_CLICK is sent, not posted, so this returns only when the click's handler has ended,
  // including any modal window it opens. Clicks that open one therefore have to run inside
  // TModalDriver::Run, whose second thread closes it.
  void Click(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
    Pump(*FForm);
  }

  std::unique_ptr<TForm1> FForm;
  fs::path FDir;
};

TEST_F(TWindowTest, StartsWithItsTexts) {
  EXPECT_EQ(Form1, FForm.get());
  EXPECT_EQ(Text(FForm->Handle()), L"Zandrel");
  EXPECT_EQ(Text(FForm->Edit1), L"TEST TEST SOS SOS");
  EXPECT_EQ(Text(FForm->Button1), L"Save to MIDI");
  EXPECT_EQ(Text(FForm->Button2), L"Test Morse Code Map");
  EXPECT_EQ(Text(FForm->BtnPlay), L"Play");
  EXPECT_EQ(Text(FForm->Label1), L"Latin characters are supported");
  EXPECT_EQ(Text(FForm->Label2), L"zandrel.app");
  EXPECT_EQ(Text(FForm->Label3), L"F5");
  EXPECT_EQ(Text(FForm->SpinEdit1.Edit), L"77");
  // Each entry is a description and a pattern parted by a bar; the dialog's list shows the
  // description alone, as the save test below reads it.
  EXPECT_EQ(FForm->SaveDialog1.Filter, L"MIDI file (*.mid)|*.mid");
  EXPECT_EQ(FForm->SaveDialog1.DefaultExt, L"mid");
  for (HWND button : {FForm->Button1, FForm->Button2, FForm->BtnPlay}) {
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_TRUE(IsWindowVisible(button));
  }
  EXPECT_EQ(GetFocus(), FForm->Edit1);
}

TEST_F(TWindowTest, IsAFixedWindowWithMinimiseOnlyOnTheButtonFace) {
  const LONG style = GetWindowLongW(FForm->Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT client;
  GetClientRect(FForm->Handle(), &client);
  EXPECT_EQ(client, Scaled(0, 0, 711, 167));
  // A window class may name a system colour in place of a brush handle, as the colour's index plus
  // one, so that index 0 differs from "no brush".
  EXPECT_EQ(GetClassLongPtrW(FForm->Handle(), GCLP_HBRBACKGROUND),
            static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
}

TEST_F(TWindowTest, EveryControlUsesSegoeUiAt16Pixels) {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(FForm->Label1, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
  EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
  // A negative height asks for the height of the characters without the internal leading; a
  // positive one would mean the whole cell.
  EXPECT_EQ(lf.lfHeight, -Scale(16));
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_FALSE(lf.lfItalic);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  // Handles are compared, not font descriptions, so this also checks that the controls share one
  // font object.
  for (HWND control : {FForm->Label2, FForm->Label3, FForm->Edit1, FForm->Button1, FForm->Button2,
                       FForm->BtnPlay, FForm->SpinEdit1.Edit})
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), font);
}

TEST_F(TWindowTest, ControlsSitWhereTheLayoutPutsThem) {
  struct TRow {
    const char* Name;
    HWND Control;
    RECT Place;
  };
  // Places are left, top, width and height at 96 dpi. Button2 starts at 223, below the client
  // height of 167.
  const TRow rows[] = {
      {"Edit1", FForm->Edit1, Scaled(24, 56, 657, 29)},
      {"Button1", FForm->Button1, Scaled(24, 91, 346, 49)},
      {"Button2", FForm->Button2, Scaled(495, 223, 186, 49)},
      {"BtnPlay", FForm->BtnPlay, Scaled(528, 91, 153, 49)},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ClientRectOf(row.Control), row.Place);
  }
  // The spin box is its edit and its arrows together.
  EXPECT_EQ(Union(ClientRectOf(FForm->SpinEdit1.Edit), ClientRectOf(FForm->SpinEdit1.Arrows)),
            Scaled(392, 101, 67, 32));
  // The union alone would also match if the two parts overlapped or left a gap, so their common
  // edge is checked too.
  EXPECT_EQ(ClientRectOf(FForm->SpinEdit1.Edit).right, ClientRectOf(FForm->SpinEdit1.Arrows).left);
  // Labels keep their left and top and size themselves to their text.
  const struct {
    HWND Label;
    int Left, Top;
  } labels[] = {{FForm->Label1, 24, 29}, {FForm->Label2, 552, 29}, {FForm->Label3, 479, 104}};
  for (const auto& l : labels) {
    const RECT r = ClientRectOf(l.Label);
    EXPECT_EQ(r.left, Scale(l.Left));
    EXPECT_EQ(r.top, Scale(l.Top));
    HDC dc = GetDC(l.Label);
    // A fresh device context holds the system's default font; without the label's own font
    // selected the measured size would be that of another font.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(l.Label, WM_GETFONT, 0, 0)));
    SIZE size{};
    const std::wstring text = Text(l.Label);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ReleaseDC(l.Label, dc);
    EXPECT_EQ(r.right - r.left, size.cx);
    EXPECT_EQ(r.bottom - r.top, size.cy);
  }
  // Everything but the self-test button lies inside the client area; it lies
  // wholly below it.
  RECT client;
  GetClientRect(FForm->Handle(), &client);
  for (HWND c : {FForm->Label1, FForm->Label2, FForm->Label3, FForm->Edit1, FForm->Button1,
                 FForm->BtnPlay, FForm->SpinEdit1.Edit, FForm->SpinEdit1.Arrows}) {
    // A rectangle is equal to its intersection with the client area only when no part of it sticks
    // out.
    RECT r = ClientRectOf(c), inter;
    IntersectRect(&inter, &r, &client);
    EXPECT_EQ(inter, r);
  }
  EXPECT_GE(ClientRectOf(FForm->Button2).top, client.bottom);
}

// Moved to a monitor of 144 dpi (per-monitor v2): the client area, every
// control and the font grow by half, and the window takes the size asked for.
TEST_F(TWindowTest, FollowsTheDpiOfItsMonitor) {
  RECT suggested;
  GetWindowRect(FForm->Handle(), &suggested);
  // wParam carries the horizontal and vertical dpi, lParam a pointer to the suggested window
  // rectangle. Sending, not posting, keeps that local rectangle alive while the form reads it.
  SendMessageW(FForm->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  Pump(*FForm);
  ASSERT_EQ(FForm->Dpi(), 144u);
  RECT client;
  GetClientRect(FForm->Handle(), &client);
  // 711 and 167 times 1.5 are 1066.5 and 250.5, both rounded up.
  EXPECT_EQ(client, (RECT{0, 0, 1067, 251}));
  // From 24, 56, 657 and 29: the first two scale exactly, while 985.5 and 43.5 round up to 986 and
  // 44.
  EXPECT_EQ(ClientRectOf(FForm->Edit1), (RECT{36, 84, 36 + 986, 84 + 44}));
  EXPECT_EQ(ClientRectOf(FForm->BtnPlay), (RECT{792, 137, 792 + 230, 137 + 74}));
  EXPECT_EQ(Union(ClientRectOf(FForm->SpinEdit1.Edit), ClientRectOf(FForm->SpinEdit1.Arrows)),
            (RECT{588, 152, 588 + 101, 152 + 48}));
  EXPECT_EQ(ClientRectOf(FForm->Label2).left, 828);
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(FForm->Button1, WM_GETFONT, 0, 0)), sizeof lf,
             &lf);
  EXPECT_EQ(lf.lfHeight, -24);
  // The texts and the keyboard are as before.
  EXPECT_EQ(Text(FForm->Edit1), L"TEST TEST SOS SOS");
  SetFocus(FForm->Edit1);
  Key(*FForm, VK_TAB);
  EXPECT_EQ(GetFocus(), FForm->Button1);
}

TEST_F(TWindowTest, HandPointerOverWindowSaveAndPlay) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  const struct {
    const char* Name;
    HWND Under;
    HCURSOR Cursor;
  } rows[] = {
      {"window and labels", FForm->Handle(), hand},
      {"Save", FForm->Button1, hand},
      {"Play", FForm->BtnPlay, hand},
      {"self-test", FForm->Button2, arrow},
      {"edit", FForm->Edit1, beam},
      {"spin box", FForm->SpinEdit1.Edit, beam},
      {"spin arrows", FForm->SpinEdit1.Arrows, arrow},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Cleared first, so that a cursor left by the row before cannot pass for this row's answer.
    SetCursor(nullptr);
    // No real mouse is moved: the message says that the pointer is over the client area of this
    // window and that a mouse move caused it.
    SendMessageW(row.Under, WM_SETCURSOR, reinterpret_cast<WPARAM>(row.Under),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), row.Cursor);
  }
  // Labels let the mouse through to the window.
  EXPECT_EQ(SendMessageW(FForm->Label2, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

TEST_F(TWindowTest, TabGoesEditSaveTestPlaySpinAndBack) {
  // Names in place of handles make a failed order readable; a focus on anything else, such as the
  // spin arrows, shows as "?".
  const std::map<HWND, std::string> names{{FForm->Edit1, "Edit1"},
                                          {FForm->Button1, "Button1"},
                                          {FForm->Button2, "Button2"},
                                          {FForm->BtnPlay, "BtnPlay"},
                                          {FForm->SpinEdit1.Edit, "SpinEdit1"}};
  const auto walk = [&](bool shift, int count) {
    std::vector<std::string> order;
    for (int i = 0; i < count; ++i) {
      Key(*FForm, VK_TAB, shift);
      order.push_back(names.count(GetFocus()) ? names.at(GetFocus()) : "?");
    }
    return order;
  };
  // Starts from Edit1, which has the focus when the window opens. Six steps over five stops also
  // show the wrap from SpinEdit1 round to Edit1 and on to Button1.
  EXPECT_EQ(walk(false, 6), (std::vector<std::string>{"Button1", "Button2", "BtnPlay", "SpinEdit1",
                                                      "Edit1", "Button1"}));
  SetFocus(FForm->Edit1);
  EXPECT_EQ(walk(true, 5),
            (std::vector<std::string>{"SpinEdit1", "BtnPlay", "Button2", "Button1", "Edit1"}));
  // A disabled Play is skipped.
  EnableWindow(FForm->BtnPlay, FALSE);
  SetFocus(FForm->Edit1);
  EXPECT_EQ(walk(false, 4), (std::vector<std::string>{"Button1", "Button2", "SpinEdit1", "Edit1"}));
}

TEST_F(TWindowTest, SpaceAndEnterOnTheUnseenButtonRunTheSelfTest) {
  for (WPARAM key : {VK_SPACE, VK_RETURN}) {
    SCOPED_TRACE(key == VK_SPACE ? "Space" : "Enter");
    SetFocus(FForm->Edit1);
    // Two Tabs lead from Edit1 over Button1 to Button2, the only way a user can reach a button
    // outside the client area.
    Key(*FForm, VK_TAB);
    Key(*FForm, VK_TAB);
    ASSERT_EQ(GetFocus(), FForm->Button2);
    TBoxSeen box;
    TModalDriver driver;
    // Key does not return while the box is open; the driver's thread reads the box into box and
    // presses OK. Key sends the release too, since a standard button acts on Space when the key
    // comes up.
    driver.ThenBox(box).Run([&] { Key(*FForm, key); });
    EXPECT_EQ(driver.Seen, std::vector<std::wstring>{L"box"});
    EXPECT_EQ(box.Text, L"Morse map: OK (all 82 code match)");
    EXPECT_EQ(box.Caption, L"Zandrel");
    EXPECT_EQ(box.Icon, IDI_INFORMATION);
    EXPECT_TRUE(box.OkOnly);
    EXPECT_EQ(box.Owner, FForm->Handle());
  }
}

TEST_F(TWindowTest, SelfTestFaultsGiveAWarningOfOneLineEach) {
  zandrel::TMorseMap map;
  // Copies the reference table with two faults planted: the code of A is turned round and U+0401
  // is left out, giving one line of each kind in the box.
  for (const zandrel::TMorsePair& pair : zandrel::Ref)
    if (pair.Ch != u'\u0401') map.Add(pair.Ch, pair.Ch == u'A' ? "-." : pair.Code);
  TBoxSeen box;
  TModalDriver driver;
  // The self-test is called directly because this map has to be handed in. It still runs on the
  // window's thread, the only one the driver searches.
  driver.ThenBox(box).Run([&] { zandrel::form::SelfTestMorse(*FForm, map); });
  EXPECT_EQ(box.Text, L"No match:\r\n\"A\": waiting .-, recieved -.\r\nNo code for \"\u0401\"\r\n");
  EXPECT_EQ(box.Icon, IDI_WARNING);
  EXPECT_EQ(box.Owner, FForm->Handle());
}

// The spin box: typing any integer, stepping by one with every arrow, key and
// wheel notch, the value brought into range when the focus leaves it, and the
// note name beside it following every change.
TEST_F(TWindowTest, SpinBoxTypesStepsAndClamps) {
  // An empty Action leaves the focus in the box, so the row checks the text and the note name
  // while typing is still going on.
  struct TRow {
    const wchar_t* Typed;
    const char*
        Action;  // "up", "down", "pgup", "pgdn", "wheel+", "wheel-", "arrow+", "arrow-", "leave"
    const wchar_t* Text;
    const wchar_t* Label;
  };
  // The octave in a name is the number divided by 12, less one: 60 is C 4, 108 is C 8. A step is
  // taken first and then brought into 21 to 108, so 200 down is 199 and becomes 108, and 5 up is 6
  // and becomes 21. An empty box counts as 21, so up gives 22. Without a step or a loss of focus
  // the typed value stays, even out of range.
  const TRow rows[] = {
      {L"77", "up", L"78", L"F# 5"},
      {L"78", "down", L"77", L"F 5"},
      {L"77", "pgup", L"78", L"F# 5"},
      {L"77", "pgdn", L"76", L"E 5"},
      {L"77", "wheel+", L"78", L"F# 5"},
      {L"77", "wheel-", L"76", L"E 5"},
      {L"77", "arrow+", L"78", L"F# 5"},
      {L"77", "arrow-", L"76", L"E 5"},
      {L"108", "up", L"108", L"C 8"},
      {L"21", "pgdn", L"21", L"A 0"},
      {L"200", "down", L"108", L"C 8"},
      {L"5", "up", L"21", L"A 0"},
      {L"", "up", L"22", L"A# 0"},
      {L"200", "", L"200", L"Invalid Note"},
      {L"200", "leave", L"108", L"C 8"},
      {L"12", "", L"12", L"C 0"},
      {L"12", "leave", L"21", L"A 0"},
      {L"-1", "", L"-1", L"Invalid Note"},
      {L"", "", L"", L"A 0"},
      {L"", "leave", L"21", L"A 0"},
      {L"077", "leave", L"77", L"F 5"},
      {L"+69", "leave", L"69", L"A 4"},
      {L"6x0", "", L"60", L"C 4"},  // the letter is refused
      {L"99999999999", "", L"99999999999", L"A 0"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Action) + " after typing " +
                 std::string(row.Typed, row.Typed + wcslen(row.Typed)));
    SetFocus(FForm->SpinEdit1.Edit);
    Pump(*FForm);
    // Selecting everything and sending a backspace empties the box, so nothing of the row before
    // mixes with the typed text.
    SendMessageW(FForm->SpinEdit1.Edit, EM_SETSEL, 0, -1);
    SendMessageW(FForm->SpinEdit1.Edit, WM_CHAR, VK_BACK, 1);
    Type(*FForm, row.Typed);
    const std::string action = row.Action;
    if (action == "up") Key(*FForm, VK_UP);
    if (action == "down") Key(*FForm, VK_DOWN);
    if (action == "pgup") Key(*FForm, VK_PRIOR);
    if (action == "pgdn") Key(*FForm, VK_NEXT);
    if (action == "wheel+" || action == "wheel-") {
      const int delta = action == "wheel+" ? WHEEL_DELTA : -WHEEL_DELTA;
      // The wheel's movement is the signed high word of wParam; one WHEEL_DELTA is one notch,
      // positive for up.
      SendMessageW(FForm->SpinEdit1.Edit, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
    }
    if (action == "arrow+" || action == "arrow-") {
      RECT r;
      GetClientRect(FForm->SpinEdit1.Arrows, &r);
      // The arrows lie one above the other, so a quarter and three quarters of the height hit the
      // middle of the upper and of the lower one.
      const int y = action == "arrow+" ? r.bottom / 4 : r.bottom * 3 / 4;
      SendMessageW(FForm->SpinEdit1.Arrows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, y));
      // Released at once, before the arrow's auto-repeat could step a second time.
      SendMessageW(FForm->SpinEdit1.Arrows, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, y));
    }
    if (action == "leave") SetFocus(FForm->Edit1);
    Pump(*FForm);
    EXPECT_EQ(Text(FForm->SpinEdit1.Edit), row.Text);
    EXPECT_EQ(Text(FForm->Label3), row.Label);
  }
  // A pasted text that is no integer is taken back.
  SetFocus(FForm->SpinEdit1.Edit);
  // Sets a good value first, as the one to return to. SetWindowTextW then replaces the whole text
  // in one go, as a paste would, without passing the check of single characters.
  SetWindowTextW(FForm->SpinEdit1.Edit, L"60");
  SetWindowTextW(FForm->SpinEdit1.Edit, L"6 0x");
  Pump(*FForm);
  EXPECT_EQ(Text(FForm->SpinEdit1.Edit), L"60");
  EXPECT_EQ(Text(FForm->Label3), L"C 4");
}

TEST_F(TWindowTest, BlankTextIsRefusedBeforeTheDialog) {
  // Blank covers the empty text, spaces with tabs, and control characters such as U+0001 and
  // U+001F.
  for (const wchar_t* text : {L"", L" \t  \t ", L"\x01\x1f "}) {
    SetWindowTextW(FForm->Edit1, text);
    TBoxSeen box;
    TModalDriver driver;
    driver.ThenBox(box).Run([&] { Click(FForm->Button1); });
    // A save dialog, had one opened, would be listed here too, even though the driver cancels
    // windows it has no handler for.
    EXPECT_EQ(driver.Seen, std::vector<std::wstring>{L"box"});
    EXPECT_EQ(box.Text, L"Write text to Morse coding.");
    EXPECT_EQ(box.Icon, IDI_INFORMATION);
  }
}

TEST_F(TWindowTest, SavesThroughTheSystemDialogAsTheCoreWritesIt) {
  // A name typed without an extension gets .mid from DefaultExt, and one that already has it is
  // not given a second. The texts cover surrounding spaces, Cyrillic letters and punctuation.
  const struct {
    const wchar_t* Text;
    const wchar_t* Typed;
    const wchar_t* File;
  } rows[] = {
      {L"TEST TEST SOS SOS", L"abc", L"abc.mid"},
      {L"  sos  ", L"sos", L"sos.mid"},
      {L"\u0401\u0436, SOS?", L"ru.mid", L"ru.mid"},
  };
  for (const auto& row : rows) {
    SetWindowTextW(FForm->Edit1, row.Text);
    TBoxSeen saved;
    TModalDriver driver;
    std::vector<std::wstring> filters;
    // Handlers are used up in the order they are added, so the dialog's must come before that of
    // the box which follows it.
    driver.ThenSaveAs((FDir / row.Typed).wstring(), &filters).ThenBox(saved).Run([&] {
      Click(FForm->Button1);
    });
    EXPECT_EQ(driver.Seen, (std::vector<std::wstring>{L"dialog", L"box"}));
    EXPECT_EQ(filters, std::vector<std::wstring>{L"MIDI file (*.mid)"});
    const fs::path path = FDir / row.File;
    EXPECT_EQ(saved.Text, L"Saved: " + path.wstring());
    EXPECT_EQ(saved.Icon, IDI_INFORMATION);
    // The files are compared byte for byte; 77 is the note the spin box starts with.
    EXPECT_EQ(ReadFile(path), CoreFile(FDir, row.Text, 77));
    fs::remove(path);
  }
}

TEST_F(TWindowTest, ReplacesAnExistingFileWithoutAsking) {
  const fs::path path = FDir / "old.mid";
  // The stream is a temporary, closed at the end of this statement, so the file is complete and no
  // longer open when Save replaces it.
  std::ofstream(path, std::ios::binary) << "an older file";
  TBoxSeen saved;
  TModalDriver driver;
  driver.ThenSaveAs((FDir / "old").wstring()).ThenBox(saved).Run([&] { Click(FForm->Button1); });
  // A question about overwriting would be one more modal window and would make this list longer.
  EXPECT_EQ(driver.Seen, (std::vector<std::wstring>{L"dialog", L"box"}));
  EXPECT_EQ(saved.Text, L"Saved: " + path.wstring());
  EXPECT_EQ(ReadFile(path), CoreFile(FDir, Text(FForm->Edit1), 77));
}

TEST_F(TWindowTest, CancelWritesAndShowsNothing) {
  TModalDriver driver;
  driver.ThenCancel().Run([&] { Click(FForm->Button1); });
  EXPECT_EQ(driver.Seen, std::vector<std::wstring>{L"dialog"});
  // The folder must be wholly empty, so a partly written or temporary file would fail the test as
  // well.
  EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(TWindowTest, AFailedSaveShowsTheErrorBoxAndTheWindowGoesOn) {
  // A read-only target cannot be replaced.
  const fs::path path = FDir / "locked.mid";
  std::ofstream(path, std::ios::binary) << "keep me";
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  TBoxSeen error;
  TModalDriver driver;
  driver.ThenSaveAs(path.wstring()).ThenBox(error).Run([&] { Click(FForm->Button1); });
  // Made writable again straight after the save, because Windows refuses to delete a read-only
  // file and TearDown removes the folder.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(driver.Seen, (std::vector<std::wstring>{L"dialog", L"box"}));
  EXPECT_EQ(error.Icon, IDI_ERROR);
  // The length is printed on failure because a narrow stream cannot show the wide text itself.
  EXPECT_NE(error.Text.find(L"locked.mid"), std::wstring::npos) << error.Text.size();
  EXPECT_EQ(error.Text.find(L"Saved: "), std::wstring::npos);
  EXPECT_EQ(ReadFile(path), "keep me");
  // Only that Save ended: the next one works.
  TBoxSeen saved;
  // A second driver starts with no handlers and an empty Seen, so nothing of the failed save
  // carries over.
  TModalDriver again;
  again.ThenSaveAs((FDir / "next").wstring()).ThenBox(saved).Run([&] { Click(FForm->Button1); });
  EXPECT_EQ(saved.Text, L"Saved: " + (FDir / "next.mid").wstring());
}

// Recording outputs handed to the window's Play, kept to be read by the test.
struct TRecordings {
  // One entry for each output the window asked for, so the size counts the playbacks. Shared
  // ownership keeps a recording readable after the window has destroyed its output.
  std::vector<std::shared_ptr<zandrel::TRecordingOutput>> Outputs;

  void Attach(TForm1& form) {
    // The factory holds a plain pointer to this object, so Play must not be pressed once the
    // TRecordings has gone out of scope.
    form.FPlay.NewOutput = [this]() -> std::unique_ptr<zandrel::TMidiOutput> {
      auto out = std::make_shared<zandrel::TRecordingOutput>();
      Outputs.push_back(out);
      // A thin owner that forwards to the kept recording.
      struct TForward final : zandrel::TMidiOutput {
        std::shared_ptr<zandrel::TRecordingOutput> To;
        bool Open() override { return To->Open(); }
        void Send(std::span<const uint8_t> Msg) noexcept override { To->Send(Msg); }
        void Close() noexcept override { To->Close(); }
      };
      auto forward = std::make_unique<TForward>();
      forward->To = out;
      return forward;
    };
  }
  // Gives an empty list when output i does not exist yet, so a test can poll it from the moment
  // Play is clicked.
  std::vector<std::vector<uint8_t>> Sent(std::size_t i = 0) const {
    std::vector<std::vector<uint8_t>> msgs;
    if (i < Outputs.size())
      for (const auto& e : Outputs[i]->Messages()) msgs.push_back(e.Bytes);
    return msgs;
  }
};

TEST_F(TWindowTest, PlayGreysOutAndComesBack) {
  TRecordings rec;
  rec.Attach(*FForm);
  // E is a single dot, the shortest playback: one note on and one note off.
  SetWindowTextW(FForm->Edit1, L"E");
  Click(FForm->BtnPlay);
  EXPECT_FALSE(IsWindowEnabled(FForm->BtnPlay));
  // A second click meets a disabled button.
  Click(FForm->BtnPlay);
  // The playback ends while messages are being pumped here; 5 seconds is only an upper limit.
  EXPECT_TRUE(PumpUntil(
      *FForm, [&] { return IsWindowEnabled(FForm->BtnPlay) != FALSE; }, 5000));
  EXPECT_EQ(rec.Outputs.size(), 1u);
  // In MIDI terms: program 0x50 chosen on the first channel, then note 0x4D, which is 77, on with
  // velocity 0x64 (100) and off again.
  EXPECT_EQ(rec.Sent(), (std::vector<std::vector<uint8_t>>{
                            {0xC0, 0x50}, {0x90, 0x4D, 0x64}, {0x80, 0x4D, 0x00}}));
  EXPECT_FALSE(rec.Outputs[0]->IsOpen());
}

TEST_F(TWindowTest, PlayWithoutAnOutputComesBackSilently) {
  // The default output: under Wine there is no MIDI device to open.
  SetWindowTextW(FForm->Edit1, L"SOS");
  // Without handlers the driver cancels whatever modal window appears and lists it in Seen, so an
  // unexpected message box fails the test instead of blocking it.
  TModalDriver driver;
  driver.Run([&] {
    // The wait for the button is inside Run as well, so a box opened late in the playback would
    // still be caught.
    Click(FForm->BtnPlay);
    EXPECT_TRUE(PumpUntil(
        *FForm, [&] { return IsWindowEnabled(FForm->BtnPlay) != FALSE; }, 5000));
  });
  EXPECT_TRUE(driver.Seen.empty());
}

TEST_F(TWindowTest, ClosingDuringAPlaybackStopsItPromptly) {
  TRecordings rec;
  rec.Attach(*FForm);
  // O is three dashes, so eight of them leave most of the playback still to come when the window
  // is closed.
  SetWindowTextW(FForm->Edit1, L"OOOOOOOO");
  Click(FForm->BtnPlay);
  // Inside the second dash.
  ASSERT_TRUE(PumpUntil(
      *FForm, [&] { return rec.Sent().size() >= 4; }, 5000));
  // Kept in a local, because the form's own handle is null once the window is gone and could not
  // be asked about any more.
  const HWND hwnd = FForm->Handle();
  const auto closedAt = steady_clock::now();
  // Posted, so the close arrives through the message loop like a user's and the time is taken from
  // before it is handled.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil(
      *FForm, [&] { return !IsWindow(hwnd); }, 1000));
  const double ms =
      std::chrono::duration<double, std::milli>(steady_clock::now() - closedAt).count();
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(FForm->Handle(), nullptr);
  // The sounding note got its note off and the output was closed, promptly.
  const auto events = rec.Outputs[0]->Events();
  // An assertion that ends the test, since the index size() - 2 below needs at least two events.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().Kind, zandrel::TRecordedEvent::TKind::Close);
  EXPECT_EQ(events[events.size() - 2].Bytes, (std::vector<uint8_t>{0x80, 0x4D, 0x00}));
  // Uses the time stamped on the recorded close, not the moment the pump noticed that the window
  // had gone, so waiting in the pump does not count.
  const double closeMs =
      std::chrono::duration<double, std::milli>(events.back().Time - closedAt).count();
  EXPECT_LT(closeMs, 100);
}

}  // namespace
