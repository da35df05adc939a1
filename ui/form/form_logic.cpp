/*
 * Carries out the window's commands against the abstract TFormFace, keeping no state of its own
 * between calls. Each handler reads what it needs from the face, calls the Morse or MIDI code and
 * reports back through a box or the note label. Exceptions pass through to the caller.
 */
#include "ui/form/form_logic.h"

#include <filesystem>
#include <string>

#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/note_name.h"
#include "morse/self_test.h"
#include "morse/sound.h"
#include "morse/text_walk.h"
#include "text/utf.h"

namespace zandrel::form {

namespace {

void ShowReport(TFormFace& Owner, const TSelfTestReport& report) {
  Owner.ShowBox(report.Ok ? TBoxKind::Information : TBoxKind::Warning, Utf16FromUtf8(report.Text));
}

}  // namespace

void Button1Click(TFormFace& Form) {
  if (IsBlankText(Form.EditText())) {
    Form.ShowBox(TBoxKind::Information, BLANK_TEXT_MESSAGE);
    return;
  }
  const std::optional<std::u16string> FileName = Form.ExecuteSaveDialog();
  if (!FileName) return;
  const uint8_t NoteNumber = CheckedByte(Form.SpinValue(), "NoteNumber");
  // The blank test alone trims: the file holds the text as the edit holds it.
  const std::u16string Text = Form.EditText();
  SaveMorseMidi(std::filesystem::path(*FileName), Text, DEFAULT_WPM, DEFAULT_BPM, DEFAULT_PPQ,
                MIDI_CH, NoteNumber, VELOCITY, PROGCHANGE);
  // Reached only when saving returned normally; an exception skips this box.
  Form.ShowBox(TBoxKind::Information, std::u16string(SAVED_PREFIX) + *FileName);
}

void Button2Click(TFormFace& Form) {
  SelfTestMorse(Form);
}

void SpinEdit1Change(TFormFace& Form) {
  Form.SetNoteLabel(GetNoteName(Form.SpinValue()));
}

void SelfTestMorse(TFormFace& Owner) {
  ShowReport(Owner, RunMorseSelfTest());
}

void SelfTestMorse(TFormFace& Owner, const TMorseMap& Map) {
  ShowReport(Owner, CompareWithRef(Map));
}

// The inner call needs its zandrel:: qualifier, since the bare name would find this function
// instead.
std::u16string GetNoteName(int32_t midiNote) {
  // Note names are ASCII.
  const std::string name = zandrel::GetNoteName(midiNote);
  return std::u16string(name.begin(), name.end());
}

std::u16string Utf16FromUtf8(std::string_view Text) {
  // Strict decoding could throw inside RunHandler's catch block, and the error box would then
  // never appear.
  return Utf8ToUtf16Lenient(Text);
}

}  // namespace zandrel::form
