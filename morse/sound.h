// The core's words for what a Morse text sounds like: one sound description
// (speed and the MIDI note that plays it) and the file parameters built on it.
// The window's defaults are written here and nowhere else; the window, the
// command line, the file builder and the player all start from them.
#pragma once

#include <cstdint>

namespace zandrel {

// The window's constants: 18 words per minute, channel 1 (nibble 0), note 77
// (F5), velocity 100; a file has 480 ticks per quarter note, 120 beats per
// minute and no program change; Play first selects program 80 (square lead).
inline constexpr int32_t DEFAULT_WPM = 18;
inline constexpr uint8_t MIDI_CH = 0;
inline constexpr uint8_t DEFAULT_NOTE = 77;
inline constexpr uint8_t VELOCITY = 100;
inline constexpr int32_t PROGCHANGE = -1;
inline constexpr int32_t PLAY_PROGRAM = 80;
inline constexpr int32_t DEFAULT_PPQ = 480;
inline constexpr int32_t DEFAULT_BPM = 120;

// How a text sounds: the speed and the one note every dot and dash plays.
struct TMorseSound {
  int32_t WPM = DEFAULT_WPM;           // words per minute; below 1 counts as 1
  uint8_t MidiChannel = MIDI_CH;       // only the low four bits are used
  uint8_t NoteNumber = DEFAULT_NOTE;   // sent unmasked: keep it in 0..127
  uint8_t Velocity = VELOCITY;         // sent unmasked: keep it in 0..127
  int32_t ProgramChange = PROGCHANGE;  // negative: no program change
  // Effective (Farnsworth) speed in words per minute: characters keep WPM and
  // only the gaps between characters and words stretch. 0 (or WPM itself): none.
  int32_t FarnsworthWPM = 0;
  // The extended table (more signs, accented letters, Unicode upper-casing) and
  // prosigns in angle brackets. Off: the 82-character table.
  bool Extended = false;
};

// The sound of the window's Play button at a pitch: the defaults with program 80.
constexpr TMorseSound PlaySound(uint8_t NoteNumber) {
  TMorseSound s;
  s.NoteNumber = NoteNumber;
  s.ProgramChange = PLAY_PROGRAM;
  return s;
}

// A Morse MIDI file: its sound plus the division and the tempo, passed as one
// value so that the two integers cannot change places.
struct TMidiFileParams {
  TMorseSound Sound;
  int32_t PPQ = DEFAULT_PPQ;  // ticks per quarter note, 0..65535 in a file
  int32_t BPM = DEFAULT_BPM;  // beats per minute, 4..60000000 in a file
  // One Lyric meta event (FF 05) with the character's text at the start of its
  // first tone. Off: the track holds the notes only.
  bool Lyrics = false;
};

}  // namespace zandrel
