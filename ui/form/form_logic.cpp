#include "ui/form/form_logic.h"

#include <filesystem>
#include <string>

#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/note_name.h"
#include "morse/self_test.h"
#include "morse/sound.h"
#include "morse/text_walk.h"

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

std::u16string GetNoteName(int32_t midiNote) {
  // Note names are ASCII.
  const std::string name = zandrel::GetNoteName(midiNote);
  return std::u16string(name.begin(), name.end());
}

std::u16string Utf16FromUtf8(std::string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto lead = static_cast<unsigned char>(Text[i]);
    int length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4, cp = lead & 0x07, least = 0x10000;
    }
    bool ok = length > 0 && i + length <= Text.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(Text[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    ok = ok && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace zandrel::form
