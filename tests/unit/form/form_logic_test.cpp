// The window's logic without a toolkit: the Save steps, the error box, the
// note name, the self-test's boxes, the spin box's rules and the Play command's
// sequence, each seen through a face that records what it was told.
#include "ui/form/form_logic.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "midifile/morse_track.h"
#include "morse/morse_map.h"
#include "morse/self_test.h"
#include "playback/backends/recording_output.h"
#include "ui/form/play_command.h"
#include "ui/form/spin_rules.h"

namespace {

using namespace zandrel::form;
namespace fs = std::filesystem;

// Defaulted equality lets a test compare the whole list of boxes at once, so a missing, extra or
// reordered box fails it just as a wrong text does.
struct TBox {
  TBoxKind Kind;
  std::u16string Text;
  bool operator==(const TBox&) const = default;
};

// A face that answers from its fields and records every box and label.
class TFakeFace final : public TFormFace {
 public:
  // Starts as the window does. The cancel and failed-save tests leave it alone and count on this
  // text not being blank, or the dialog would not be reached.
  std::u16string Edit = std::u16string(START_TEXT);
  int32_t Spin = SPIN_START;
  std::deque<std::optional<std::u16string>> DialogAnswers;  // one per dialog shown
  int DialogsShown = 0;
  std::vector<TBox> Boxes;
  std::vector<std::u16string> Labels;
  // The history of calls rather than the last state: {false, true} shows that Play was disabled
  // and then given back, once each.
  std::vector<bool> PlayEnabled;
  int Closes = 0;

  std::u16string EditText() const override { return Edit; }
  int32_t SpinValue() const override { return Spin; }
  // Counted before the answer is looked up, so a cancelled dialog counts too. With no answer
  // queued it returns nullopt, which stands for Cancel.
  std::optional<std::u16string> ExecuteSaveDialog() override {
    ++DialogsShown;
    if (DialogAnswers.empty()) return std::nullopt;
    auto answer = DialogAnswers.front();
    DialogAnswers.pop_front();
    return answer;
  }
  void ShowBox(TBoxKind Kind, std::u16string_view Text) override {
    // Kept as a string of its own, since the view may point at text that is gone once the handler
    // returns.
    Boxes.push_back({Kind, std::u16string(Text)});
  }
  void SetNoteLabel(std::u16string_view Text) override { Labels.emplace_back(Text); }
  void SetPlayEnabled(bool Enabled) override { PlayEnabled.push_back(Enabled); }
  void CloseWindow() override { ++Closes; }
};

// Binary mode keeps line-end translation from changing MIDI bytes on Windows. A file that cannot
// be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TFormLogicTest : public ::testing::Test {
 protected:
  // The directory carries the running test's name, so the tests of this fixture do not share
  // files. Leftovers of a broken run are removed first, because some tests require the directory
  // to be empty at the end.
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("zandrel-form-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  // The file the core writes for text at the window's settings.
  std::string CoreFile(const std::u16string& text, uint8_t note) {
    const fs::path path = FDir / "core-reference.mid";
    zandrel::SaveMorseMidi(path, text, 18, 120, 480, 0, note, 100, -1);
    std::string bytes = ReadFile(path);
    // Removed at once, so that the directory again holds just what the handler wrote.
    fs::remove(path);
    return bytes;
  }

  fs::path FDir;
  TFakeFace FForm;
};

TEST_F(TFormLogicTest, SaveWritesTheCoresFileAndReportsThePath) {
  const fs::path target = FDir / "abc.mid";
  FForm.Edit = u"  sos  ";
  FForm.Spin = 60;
  FForm.DialogAnswers.push_back(target.u16string());
  // Called without RunHandler: an exception from the save would fail the test here instead of
  // turning into a box.
  Button1Click(FForm);
  EXPECT_EQ(FForm.DialogsShown, 1);
  ASSERT_EQ(FForm.Boxes.size(), 1u);
  EXPECT_EQ(FForm.Boxes[0], (TBox{TBoxKind::Information, u"Saved: " + target.u16string()}));
  // The blanks are kept: the file is the core's for the untrimmed text.
  EXPECT_EQ(ReadFile(target), CoreFile(u"  sos  ", 60));
  // Proves that the blanks change the file. If both texts gave the same bytes, the comparison
  // above could not tell kept blanks from trimmed ones.
  EXPECT_NE(ReadFile(target), CoreFile(u"sos", 60));
}

TEST_F(TFormLogicTest, BlankTextIsRefusedBeforeTheDialog) {
  // Control characters such as 0x01 and 0x1F count as blank too, not just spaces and tabs. Each
  // text gets a fresh face, so the counts start at zero.
  for (const std::u16string text : {u"", u" \t  \t ", u"\x01\x1f "}) {
    TFakeFace form;
    form.Edit = text;
    Button1Click(form);
    EXPECT_EQ(form.DialogsShown, 0);
    EXPECT_EQ(form.Boxes,
              (std::vector<TBox>{{TBoxKind::Information, u"Write text to Morse coding."}}));
  }
}

TEST_F(TFormLogicTest, CancelWritesAndShowsNothing) {
  // No answer is queued, so the dialog reports Cancel. That must end the handler quietly, without
  // a box and without a file.
  Button1Click(FForm);
  EXPECT_EQ(FForm.DialogsShown, 1);
  EXPECT_TRUE(FForm.Boxes.empty());
  EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(TFormLogicTest, AFailedSaveIsOneErrorBoxAndNoSavedMessage) {
  // The parent directory does not exist, so the file cannot be opened. The last check of this test
  // makes sure that the save does not create the directory to help itself.
  const fs::path target = FDir / "missing" / "abc.mid";
  FForm.DialogAnswers.push_back(target.u16string());
  RunHandler(FForm, [&] { Button1Click(FForm); });
  ASSERT_EQ(FForm.Boxes.size(), 1u);
  EXPECT_EQ(FForm.Boxes[0].Kind, TBoxKind::Error);
  // Just the file's name is looked for, which leaves the rest of the message free to change.
  EXPECT_NE(FForm.Boxes[0].Text.find(u"abc.mid"), std::u16string::npos);
  EXPECT_EQ(FForm.Boxes[0].Text.find(u"Saved: "), std::u16string::npos);
  EXPECT_FALSE(fs::exists(FDir / "missing"));
}

TEST_F(TFormLogicTest, APitchBeyondAByteIsARangeErrorBeforeWriting) {
  // 300 does not fit the note's byte. A plain narrowing would give 300 - 256 = 44 and save a valid
  // file with the wrong note, so the value has to be checked first; the empty directory shows that
  // no file was begun.
  FForm.Spin = 300;
  FForm.DialogAnswers.push_back((FDir / "range.mid").u16string());
  RunHandler(FForm, [&] { Button1Click(FForm); });
  ASSERT_EQ(FForm.Boxes.size(), 1u);
  EXPECT_EQ(FForm.Boxes[0].Kind, TBoxKind::Error);
  EXPECT_NE(FForm.Boxes[0].Text.find(u"300"), std::u16string::npos);
  EXPECT_TRUE(fs::is_empty(FDir));
}

TEST(RunHandlerTest, AnEscapingExceptionBecomesTheErrorBox) {
  struct TCase {
    // Selects what the handler throws: 0 a standard exception, 1 an int, 2 a standard exception
    // whose message is not valid UTF-8.
    int Kind;
    std::u16string Text;
  };
  for (const TCase& c : {TCase{0, u"bad thing"}, TCase{1, u"An unknown error occurred."},
                         TCase{2, u"caf\u00e9 \uFFFD"}}) {
    TFakeFace form;
    bool after = false;
    RunHandler(form, [&] {
      if (c.Kind == 0) throw std::logic_error("bad thing");
      // An int has no what() to show, so the box falls back on a fixed text.
      if (c.Kind == 1) throw 42;
      // The bytes C3 A9 decode to U+00E9, while FF cannot occur in UTF-8 and becomes U+FFFD. A bad
      // message must still give a box, not a second failure.
      if (c.Kind == 2) throw std::runtime_error("caf\xc3\xa9 \xff");
      after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(form.Boxes, (std::vector<TBox>{{TBoxKind::Error, c.Text}}));
  }
}

TEST(Utf16FromUtf8Test, DecodesAndReplacesIllFormedBytes) {
  // Two-byte sequences: D0 81 gives 0x10 * 64 + 1 = 0x401, and D0 B6 gives 0x10 * 64 + 0x36 =
  // 0x436.
  EXPECT_EQ(Utf16FromUtf8("Saved: C:\\\xd0\x81\xd0\xb6.mid"), u"Saved: C:\\\u0401\u0436.mid");
  // A character above U+FFFF comes out as two UTF-16 units, a surrogate pair.
  EXPECT_EQ(Utf16FromUtf8("\xf0\x9f\x8e\xb5"), u"\U0001F3B5");
  EXPECT_EQ(Utf16FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(Utf16FromUtf8("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
  // E2 82 is a valid beginning, yet each of its bytes gets its own replacement, not one for the
  // whole cut-off sequence.
  EXPECT_EQ(Utf16FromUtf8("a\xe2\x82"), u"a\uFFFD\uFFFD");          // truncated
}

TEST(NoteLabelTest, EveryChangeNamesTheValue) {
  TFakeFace form;
  // The name is the value modulo 12 and the octave is value / 12 - 1: 77 = 6 * 12 + 5 gives F 5,
  // and 0 gives C -1. The values 200 and -1 lie outside MIDI's 0 to 127.
  for (const int32_t v : {77, 78, 200, 21, -1, 0, 108}) {
    form.Spin = v;
    SpinEdit1Change(form);
  }
  EXPECT_EQ(form.Labels, (std::vector<std::u16string>{u"F 5", u"F# 5", u"Invalid Note", u"A 0",
                                                      u"Invalid Note", u"C -1", u"C 8"}));
}

TEST(SelfTestBoxTest, OkIsAnInformationAndFaultsAWarning) {
  TFakeFace form;
  Button2Click(form);
  zandrel::TMorseMap faulty;
  // Copies the reference table with two faults, one of each kind: A gets the code of N, and U+0401
  // is left out. Both must appear in a single warning, a line for each.
  for (const zandrel::TMorsePair& pair : zandrel::Ref)
    if (pair.Ch != u'\u0401') faulty.Add(pair.Ch, pair.Ch == u'A' ? "-." : pair.Code);
  SelfTestMorse(form, faulty);
  EXPECT_EQ(form.Boxes,
            (std::vector<TBox>{
                {TBoxKind::Information, u"Morse map: OK (all 82 code match)"},
                {TBoxKind::Warning,
                 u"No match:\r\n\"A\": waiting .-, recieved -.\r\nNo code for \"\u0401\"\r\n"}}));
}

TEST(SpinRulesTest, TypingSteppingAndCheckingFollowTheRules) {
  struct TCase {
    std::u16string Text;
    bool Typable;
    // The number the text reads as, before the limits apply: "200" has the value 200, though
    // Checked brings it to 108.
    int32_t Value;
    std::u16string Up, Down, Checked;
  };
  // The limits are 21 and 108, and text that is no number, or one too large for 32 bits, counts as
  // 21. A step is taken first and then limited: "200" down is 199, so 108. Stepping up from
  // 2147483647 must not overflow. A lone "-" is typable because a number may still follow; "6-" is
  // not.
  const TCase cases[] = {
      {u"77", true, 77, u"78", u"76", u"77"},
      {u"21", true, 21, u"22", u"21", u"21"},
      {u"108", true, 108, u"108", u"107", u"108"},
      {u"200", true, 200, u"108", u"108", u"108"},
      {u"5", true, 5, u"21", u"21", u"21"},
      {u"-1", true, -1, u"21", u"21", u"21"},
      {u"", true, 21, u"22", u"21", u"21"},
      {u"-", true, 21, u"22", u"21", u"21"},
      {u"+69", true, 69, u"70", u"68", u"69"},
      {u"077", true, 77, u"78", u"76", u"77"},
      {u"99999999999", true, 21, u"22", u"21", u"21"},
      {u"2147483647", true, 2147483647, u"108", u"108", u"108"},
      {u"-2147483648", true, -2147483647 - 1, u"21", u"21", u"21"},
      {u"6x0", false, 21, u"22", u"21", u"21"},
      {u" 60", false, 21, u"22", u"21", u"21"},
      {u"6-", false, 21, u"22", u"21", u"21"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    EXPECT_EQ(IsTypable(c.Text), c.Typable);
    EXPECT_EQ(PITCH_SPIN.Value(c.Text), c.Value);
    EXPECT_EQ(PITCH_SPIN.Stepped(c.Text, 1), c.Up);
    EXPECT_EQ(PITCH_SPIN.Stepped(c.Text, -1), c.Down);
    EXPECT_EQ(PITCH_SPIN.Checked(c.Text), c.Checked);
    // Stepping is possible when it would change the text, not when the value is inside the limits:
    // "200" can step up, to "108", but "108" cannot.
    EXPECT_EQ(PITCH_SPIN.CanStep(c.Text, 1), c.Up != c.Text);
    EXPECT_EQ(PITCH_SPIN.CanStep(c.Text, -1), c.Down != c.Text);
  }
}

// The Play command with a pool and a window thread of its own: the task runs
// when the test says so, and its end call is queued for the window's thread.
struct TManualHooks {
  std::deque<std::function<void()>> Tasks;
  std::deque<std::function<void()>> WindowCalls;

  // The hooks capture this object, so it must outlive the command that holds them; the tests
  // declare the pool before the command.
  TPlayHooks Hooks() {
    TPlayHooks h;
    h.StartTask = [this](std::function<void()> work) { Tasks.push_back(std::move(work)); };
    // Single-threaded here: the call is queued and the "task" goes on.
    h.RunOnWindowThread = [this](const std::function<void()>& call) {
      WindowCalls.push_back(call);
    };
    h.RunWaitingCalls = [this] { RunWindowCalls(); };
    return h;
  }
  void RunTasks() {
    while (!Tasks.empty()) {
      // Taken out of the queue before it runs, so a task may queue another without disturbing the
      // one under way. The loop then runs that one as well.
      auto t = std::move(Tasks.front());
      Tasks.pop_front();
      t();
    }
  }
  void RunWindowCalls() {
    while (!WindowCalls.empty()) {
      auto c = std::move(WindowCalls.front());
      WindowCalls.pop_front();
      c();
    }
  }
};

TEST(PlayCommandTest, DisablesReadsAtTheClickPlaysAndComesBack) {
  TFakeFace form;
  form.Edit = u"E";
  form.Spin = 60;
  TManualHooks pool;
  TPlayCommand play(form, pool.Hooks());
  std::vector<std::vector<uint8_t>> sent;
  play.NewOutput = [&]() -> std::unique_ptr<zandrel::TMidiOutput> {
    auto out = std::make_unique<zandrel::TRecordingOutput>();
    // The bytes are copied, because the span is good just for the duration of the call.
    out->SetOnSend([&sent](std::span<const uint8_t> msg) { sent.emplace_back(msg.begin(), msg.end()); });
    return out;
  };
  play.BtnPlayClick();
  // No task has run yet, so the button was disabled within the click itself.
  EXPECT_EQ(form.PlayEnabled, std::vector<bool>{false});
  EXPECT_TRUE(play.Playing());
  form.Edit = u"SOS";  // changed after the click: not what plays
  form.Spin = 90;
  pool.RunTasks();
  // Program 80, then E (one dot) at the pitch of the click.
  EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xC0, 0x50}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}));
  EXPECT_TRUE(play.Playing());  // until the end call has run on the window's thread
  pool.RunWindowCalls();
  EXPECT_FALSE(play.Playing());
  EXPECT_EQ(form.PlayEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(form.Closes, 0);
}

TEST(PlayCommandTest, ClosingDuringAPlaybackStopsItAndClosesAfterTheEnd) {
  TFakeFace form;
  TManualHooks pool;
  TPlayCommand play(form, pool.Hooks());
  play.NewOutput = [] { return std::make_unique<zandrel::TRecordingOutput>(); };
  EXPECT_TRUE(play.QueryClose());  // nothing plays: close at once
  play.BtnPlayClick();
  // The window must stay while the task is under way. The refusal also asks for the stop and is
  // remembered, so the end call closes the window later.
  EXPECT_FALSE(play.QueryClose());
  // The stop was asked before the task started: it returns at once.
  pool.RunTasks();
  pool.RunWindowCalls();
  EXPECT_EQ(form.PlayEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(form.Closes, 1);
  EXPECT_TRUE(play.QueryClose());
}

TEST(PlayCommandTest, ATaskThatCannotStartGivesPlayBack) {
  TFakeFace form;
  TPlayHooks hooks;
  // Throws without keeping the work, so no end call can follow. The click itself has to enable
  // Play again, and the exception must still reach its caller.
  hooks.StartTask = [](std::function<void()>) { throw std::runtime_error("no thread"); };
  TPlayCommand play(form, hooks);
  play.NewOutput = [] { return std::make_unique<zandrel::TRecordingOutput>(); };
  EXPECT_THROW(play.BtnPlayClick(), std::runtime_error);
  EXPECT_EQ(form.PlayEnabled, (std::vector<bool>{false, true}));
  EXPECT_FALSE(play.Playing());
}

}  // namespace
