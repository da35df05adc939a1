// The Morse track: a text as one MIDI track in which every dot and dash is one
// note and every gap silence; and saving it as a Standard MIDI File.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "midifile/midi_writer.h"
#include "morse/sound.h"
#include "morse/text_source.h"

namespace zandrel {

// The status byte of meta events (tempo, End of Track).
inline constexpr uint8_t META = 0xFF;

// Lengths of the Morse elements in ticks. Only the dot is rounded; every other
// length is an exact multiple of it.
struct TTickLengths {
  int32_t dotTicks = 1;
  int32_t dashTicks = 3;
  int32_t intraTicks = 1;
  int32_t interCharTicks = 3;
  int32_t interWordTicks = 7;
};

// The dot in ticks: round(1200 / max(WPM, 1) × PPQ × BPM / 60000), at least 1.
// Throws EIntOverflow when PPQ × BPM leaves signed 32 bits.
TTickLengths ComputeTickLengths(int32_t WPM, int32_t PPQ, int32_t BPM);

// Microseconds per quarter note, 60000000 / BPM truncated, as the three bytes of
// the tempo event holds it. Throws EDivByZero for BPM 0 and ERangeError when the
// value is negative, 0 (BPM beyond ±60000000) or over three bytes (BPM 1 to 3).
uint32_t ComputeTempoMicro(int32_t BPM);

// The tick lengths of a file: the dot as above; with Farnsworth the gaps
// between characters and words rounded once each from their exact lengths
// (ticks per second = PPQ × BPM / 60), never below 3 and 7 dots.
// Throws EIntOverflow as above and for a gap over 2147483647 ticks.
TTickLengths ComputeTickLengths(const TMidiFileParams& Params);

// Parameters of a Morse track, in the order BuildMorseTrackData takes them.
struct TMorseTrackParams {
  int32_t WPM = 18;
  int32_t PPQ = 480;
  int32_t BPM = 120;
  uint8_t MidiChannel = 0;  // only the low four bits are used
  uint8_t NoteNumber = 77;  // written unchanged
  uint8_t Velocity = 100;   // written unchanged
  int32_t ProgramChange = -1;  // negative: no program change event
};

// Builds the payload of one track: a tempo event, a program change when
// ProgramChange >= 0, a note on and a note off for every dot and dash of the
// walked text, and End of Track carrying the silence after the last tone.
// Throws EIntOverflow (PPQ × BPM, a gap too long for 32 bits, a payload over
// 0x7FFFFFFF bytes), EDivByZero (BPM 0), ERangeError (tempo, a delta over the
// four bytes of a variable-length quantity).
TByteArray BuildMorseTrackData(std::u16string_view Text, int32_t WPM, int32_t PPQ, int32_t BPM,
                               uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                               int32_t ProgramChange);

// Writes a Standard MIDI File (format 0, one track, division PPQ) holding the
// track of Text. The file is created or replaced atomically: on any failure the
// error reaches the caller and an existing file is left byte-identical.
// Throws ERangeError for a PPQ outside 0..65535, and everything that
// BuildMorseTrackData and TAtomicFileStream throw.
void SaveMorseMidi(const std::filesystem::path& FileName, std::u16string_view Text, int32_t WPM,
                   int32_t BPM, int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber,
                   uint8_t Velocity, int32_t ProgramChange);

// Streams the same file as SaveMorseMidi to a stream through a reused buffer,
// never holding the whole payload. Text is given in pieces by a source that
// fills a buffer and returns the count of code units (0 at the end), so the
// text need not be held as UTF-16 either. The payload's length comes first in
// the file, so the track is walked twice: once to count its bytes, once to
// write them. Throws what BuildMorseTrackData throws, before writing anything,
// and EIntOverflow when the payload passes 0xFFFFFFFF bytes.
void StreamMorseMidi(TStream& out, TTextSource& text, const TMorseTrackParams& params);

// Saves the file that SaveMorseMidi saves, streamed in one pass into the
// temporary file of an atomic replace (the chunk length is patched in at the
// end). On any failure the target is left as it was.
void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& text,
                         const TMorseTrackParams& params);

// The same two for the whole file description: the sound's effective speed
// (Farnsworth), the extended table with prosigns, and Lyric meta events.
// Without those the bytes are exactly those of the overloads above.
void StreamMorseMidi(TStream& out, TTextSource& text, const TMidiFileParams& params);
void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& text,
                         const TMidiFileParams& params);

}  // namespace zandrel
