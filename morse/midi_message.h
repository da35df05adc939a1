// The bytes of the three MIDI messages a Morse rhythm uses. The file builder
// writes them and the player sends them, so what is saved and what is heard
// cannot differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zandrel {

// One short MIDI message as it goes on the wire: 2 or 3 bytes.
struct TShortMessage {
  std::array<uint8_t, 3> Bytes{};
  uint8_t Size = 0;
  std::span<const uint8_t> Span() const { return {Bytes.data(), Size}; }
};

// Note on: 9n, note, velocity; n is the low four bits of the channel. Note and
// velocity go out unmasked.
constexpr TShortMessage NoteOnMessage(uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity) {
  return {{static_cast<uint8_t>(0x90 | (MidiChannel & 0x0F)), NoteNumber, Velocity}, 3};
}

// Note off: 8n, note, velocity 0.
constexpr TShortMessage NoteOffMessage(uint8_t MidiChannel, uint8_t NoteNumber) {
  return {{static_cast<uint8_t>(0x80 | (MidiChannel & 0x0F)), NoteNumber, 0x00}, 3};
}

// Program change: Cn, program AND 7F (two bytes). Callers send none for a
// negative program.
constexpr TShortMessage ProgramChangeMessage(uint8_t MidiChannel, int32_t ProgramChange) {
  return {{static_cast<uint8_t>(0xC0 | (MidiChannel & 0x0F)),
           static_cast<uint8_t>(ProgramChange & 0x7F), 0x00},
          2};
}

}  // namespace zandrel
