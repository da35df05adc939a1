// Note names: a MIDI note number as a pitch letter, a sharp where there is one,
// one space and the octave ("F 5" for 77, "C -1" for 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

inline constexpr const char* INVALID_NOTE = "Invalid Note";

// The name of midiNote: "C 4" for 60, "C# 4" for 61; "Invalid Note" outside 0..127.
std::string GetNoteName(int32_t midiNote);

// Reads a note as the window names it without the space ("F5", "C#4", "A0",
// "C-1"; letters in either case). Returns nothing when it is not such a name or
// the note lies outside 0..127.
std::optional<int32_t> ParseNoteName(std::string_view name);

}  // namespace zandrel
