// What Zandrel's window does, written once and without a toolkit: the Save
// command, the note name beside the pitch, the self-test's boxes and the one
// place where an exception that escapes a handler becomes the error box. The
// Qt window (Linux) and the Win32 window (Windows) are faces over it: they make
// the controls, forward their events here and show what they are told.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {
class TMorseMap;
}

namespace zandrel::form {

// The texts of the window that are not those of a control.
inline constexpr std::u16string_view CAPTION = u"Zandrel";
inline constexpr std::u16string_view BLANK_TEXT_MESSAGE = u"Write text to Morse coding.";
inline constexpr std::u16string_view SAVED_PREFIX = u"Saved: ";
inline constexpr std::u16string_view UNKNOWN_ERROR = u"An unknown error occurred.";
// What FormCreate fills in.
inline constexpr std::u16string_view START_TEXT = u"TEST TEST SOS SOS";
inline constexpr std::u16string_view SAVE_CAPTION = u"Save to MIDI";
inline constexpr std::u16string_view SAVE_FILTER = u"MIDI file (*.mid)|*.mid";
inline constexpr std::u16string_view SAVE_DEFAULT_EXT = u"mid";

// The kinds of modal message box, each with the single button OK.
enum class TBoxKind { Information, Warning, Error };

// What the logic asks of a window's face. Every call comes on the window's
// thread; a box returns once the user has closed it.
class TFormFace {
 public:
  TFormFace() = default;
  TFormFace(const TFormFace&) = delete;
  TFormFace& operator=(const TFormFace&) = delete;

  // The text of Edit1 as it stands, untrimmed.
  virtual std::u16string EditText() const = 0;
  // The value SpinEdit1 reports (the integer in its text, or its minimum).
  virtual int32_t SpinValue() const = 0;
  // Shows the save dialog modally: the chosen file as a full path, or nothing
  // when the user cancelled it.
  virtual std::optional<std::u16string> ExecuteSaveDialog() = 0;
  // A modal box captioned with the product name.
  virtual void ShowBox(TBoxKind Kind, std::u16string_view Text) = 0;
  // Sets Label3's text; the label sizes itself to it.
  virtual void SetNoteLabel(std::u16string_view Text) = 0;
  // Enables or disables BtnPlay (the Play command).
  virtual void SetPlayEnabled(bool Enabled) = 0;
  // Closes the window for good: it was closed while a text played, and the
  // playback has ended since.
  virtual void CloseWindow() = 0;

 protected:
  ~TFormFace() = default;
};

// Runs one event handler. An exception that escapes it is shown in the error
// box with its message and ends only that handler: the window stays usable.
template <class Handler>
void RunHandler(TFormFace& Form, Handler&& handler) noexcept;

// Save to MIDI: the blank test and its message, the save dialog, the file of
// the text at the window's constants and the pitch, "Saved: " and the path.
// Throws what saving throws (the caller's RunHandler shows it).
void Button1Click(TFormFace& Form);

// Test Morse Code Map: the table self-test in one box.
void Button2Click(TFormFace& Form);

// Every change of the spin box's text: Label3 names the note.
void SpinEdit1Change(TFormFace& Form);

// The table self-test, shown in one box of Owner: the information box "Morse
// map: OK (all 82 code match)", or the warning "No match:" with one line per
// fault. The second form checks a given map (a map with faults, in tests).
void SelfTestMorse(TFormFace& Owner);
void SelfTestMorse(TFormFace& Owner, const TMorseMap& Map);

// The name of a MIDI note number ("F 5" for 77; "Invalid Note" outside 0..127).
std::u16string GetNoteName(int32_t midiNote);

// UTF-8 (an exception's message) as UTF-16; an ill-formed byte becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view Text);

// A text as the UTF-16 code units of a platform string type (QString's utf16(),
// Windows' wchar_t): the same units, read in place.
template <class CodeUnit>
std::u16string_view AsU16(const CodeUnit* Data, std::size_t Size) {
  static_assert(sizeof(CodeUnit) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(Data), Size};
}

template <class Handler>
void RunHandler(TFormFace& Form, Handler&& handler) noexcept {
  try {
    try {
      handler();
    } catch (const std::exception& e) {
      Form.ShowBox(TBoxKind::Error, Utf16FromUtf8(e.what()));
    } catch (...) {
      Form.ShowBox(TBoxKind::Error, UNKNOWN_ERROR);
    }
  } catch (...) {
    // The error box itself failed (memory exhausted): nothing more can be shown.
  }
}

}  // namespace zandrel::form
