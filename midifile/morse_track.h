// The Morse track: a text as one MIDI track in which every dot and dash is one
// note and every gap silence; and saving it as a Standard MIDI File. One
// emitter writes every Morse file, whether the track is held in memory, saved,
// exported to a file or streamed to standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "fileio/byte_stream.h"
#include "midifile/midi_writer.h"
#include "morse/sound.h"
#include "morse/timing.h"
#include "text/text_source.h"

namespace zandrel {

// The status byte of meta events (tempo, End of Track).
inline constexpr uint8_t META = 0xFF;

// The two limits of a track's payload. A track held in a byte array (the
// payload BuildMorseTrackData returns, and so the file SaveMorseMidi saves)
// keeps within the array's signed 32-bit length; a streamed export may fill
// the track chunk's unsigned 32-bit length.
inline constexpr uint64_t MAX_TRACK_ARRAY_BYTES = 0x7FFFFFFF;
inline constexpr uint64_t MAX_TRACK_CHUNK_BYTES = 0xFFFFFFFF;

// Microseconds per quarter note, 60000000 / BPM truncated, as the three bytes of
// the tempo event holds it. Throws EDivByZero for BPM 0 and ERangeError when the
// value is negative, 0 (BPM beyond ±60000000) or over three bytes (BPM 1 to 3).
uint32_t ComputeTempoMicro(int32_t BPM);

// Receives the payload of a track in pieces, in order.
using TPayloadSink = std::function<void(const uint8_t* Data, std::size_t Count)>;

// The one emitter. Walks the whole text (from its first code unit) into the
// payload of one track: a tempo event, a program change when the sound has
// one, a note on and a note off for every dot and dash (with the sound's
// effective speed and table), a Lyric event before each sign when the
// parameters ask for lyrics, and End of Track carrying the silence after the
// last tone. The payload reaches Put a few KiB
// at a time; returns its length.
// Throws EIntOverflow (PPQ × BPM, a gap too long for 32 bits, a payload over
// MaxBytes: raised before Put sees a byte past the limit), EDivByZero (BPM 0),
// ERangeError (tempo, a delta over the four bytes of a variable-length
// quantity), and what the text source throws.
uint64_t EmitMorseTrack(TTextSource& Text, const TMidiFileParams& Params, uint64_t MaxBytes,
                        const TPayloadSink& Put);

// The payload of one track held in memory (at most MAX_TRACK_ARRAY_BYTES).
TByteArray BuildMorseTrackData(TTextSource& Text, const TMidiFileParams& Params);
TByteArray BuildMorseTrackData(std::u16string_view Text, int32_t WPM, int32_t PPQ, int32_t BPM,
                               uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                               int32_t ProgramChange);

// Writes a Standard MIDI File (format 0, one track, division PPQ) holding the
// track of the text, with the byte array's limit. The file is created or
// replaced atomically: on any failure the error reaches the caller and an
// existing file is left byte-identical. Errors come in this order: the file
// cannot be created (EFCreateError), PPQ outside 0..65535 (ERangeError), then
// what BuildMorseTrackData throws, then write errors.
void SaveMorseMidi(const std::filesystem::path& FileName, TTextSource& Text,
                   const TMidiFileParams& Params);
void SaveMorseMidi(const std::filesystem::path& FileName, std::u16string_view Text, int32_t WPM,
                   int32_t BPM, int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber,
                   uint8_t Velocity, int32_t ProgramChange);

// Saves the same file as SaveMorseMidi, streamed in one pass (the chunk's
// length patched in at the end), up to the chunk's own limit. The text is read
// once, so it may come from a pipe.
void ExportMorseMidiFile(const std::filesystem::path& FileName, TTextSource& Text,
                         const TMidiFileParams& Params);

// Writes the same file to a stream that cannot go back (standard output). The
// payload's length comes first in the file, so the track is made before a byte
// is written: a text source that can rewind is walked twice (counting, then
// writing); one that cannot has its payload spilled to an unnamed temporary
// file first. Either way every error, of the text included, is raised before
// anything reaches out.
void StreamMorseMidi(TStream& Out, TTextSource& Text, const TMidiFileParams& Params);

}  // namespace zandrel
