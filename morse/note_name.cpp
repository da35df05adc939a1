#include "morse/note_name.h"

#include <array>
#include <cctype>
#include <charconv>

namespace zandrel {

namespace {
// Sharps only; each name ends in the space that separates it from the octave.
constexpr std::array<const char*, 12> noteNames = {"C ",  "C# ", "D ",  "D# ", "E ",  "F ",
                                                   "F# ", "G ",  "G# ", "A ",  "A# ", "B "};
}  // namespace

std::string GetNoteName(int32_t midiNote) {
  if (midiNote < 0 || midiNote > 127) return INVALID_NOTE;
  const int32_t octave = midiNote / 12 - 1;
  return std::string(noteNames[static_cast<std::size_t>(midiNote % 12)]) + std::to_string(octave);
}

std::optional<int32_t> ParseNoteName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  static constexpr int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int32_t pitch = kPitch[letter - 'A'];
  std::size_t pos = 1;
  if (pos < name.size() && name[pos] == '#') {
    if (letter == 'E' || letter == 'B') return std::nullopt;  // the window never shows E# or B#
    ++pitch;
    ++pos;
  }
  const std::string_view rest = name.substr(pos);
  if (rest.empty()) return std::nullopt;
  int32_t octave = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), octave);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (octave < -1 || octave > 9) return std::nullopt;
  const int32_t note = (octave + 1) * 12 + pitch;
  if (note < 0 || note > 127) return std::nullopt;
  return note;
}

}  // namespace zandrel
