// The live Morse player: sounds a text at once on a MIDI output. Every dot and
// dash is one note, switched on and off by short messages; every tone and gap
// is a wait of the calling thread. The player follows the same text walk as the
// file builder, so what is heard is what would be saved.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

#include "morse/sound.h"
#include "morse/timing.h"
#include "playback/midi_output.h"
#include "playback/play_clock.h"
#include "text/text_source.h"

namespace zandrel {

// Packs a short message: status in bits 0-7, data1 in bits 8-15, data2 in bits
// 16-23, the top byte zero.
constexpr uint32_t PackShortMsg(uint8_t status, uint8_t data1, uint8_t data2) {
  return uint32_t{status} | (uint32_t{data1} << 8) | (uint32_t{data2} << 16);
}

// Sends one short message on the open output h: its 2 or 3 bytes on the wire
// (two for a program change or a channel pressure, where data2 is not sent).
// A message the output refuses is lost; the caller goes on.
void MidiShortMsg(TMidiOutput& h, uint8_t status, uint8_t data1, uint8_t data2) noexcept;

// Suspends the calling thread for ms milliseconds; returns at once, without any
// system call, when ms is 0 or negative.
void SleepMs(int32_t ms);

// Plays Text on Output (closed when called; opened, played and closed here):
//   - a blank text (nothing left once code units up to U+0020 are trimmed from
//     both ends) returns at once; nothing is opened or sent;
//   - an output that cannot be opened returns at once, silently;
//   - then the timer resolution is raised, the Morse map built, the program
//     change sent (only when Sound.ProgramChange >= 0, as ProgramChange AND
//     0x7F) and the text walked: a note on and a note off per dot or dash, on
//     channel Sound.MidiChannel AND 0x0F; the note and the velocity go out
//     unmasked, so callers keep them in 0..127. The dot lasts DotMs(Sound.WPM)
//     (timing.h), the gaps stretch with Sound.FarnsworthWPM and Sound.Extended
//     chooses the table, as in a file.
// Every wait ends at its ideal time counted from the start of the walk on
// Clock, so a late wake-up delays only its own event and never the rest.
// A stop request on Stop ends the playback within a millisecond or so: the
// sounding note, if any, gets its note off, and the output is closed. An output
// lost under the playback (Output.Lost()) ends it the same way, at the end of
// the tone or gap under way; the caller may ask Output.LostReason() afterwards.
// Map, timer resolution and output are released in that order on every path,
// exceptions (memory exhausted, a text source that cannot be read) included;
// exceptions go on to the caller. The source is read once, from where it is.
void PlayMorseDirect(TMidiOutput& Output, TTextSource& Text, const TMorseSound& Sound,
                     std::stop_token Stop = {}, TPlayClock& Clock = SteadyPlayClock());

// The same for a text held in memory.
void PlayMorseDirect(TMidiOutput& Output, std::u16string_view Text, const TMorseSound& Sound,
                     std::stop_token Stop = {}, TPlayClock& Clock = SteadyPlayClock());

// Told the text of each sign (one character as written, or a prosign with its
// brackets) when its first tone starts, and one space when a word gap starts
// after a sign; called on the playing thread.
using TSignEcho = std::function<void(std::u16string_view)>;

// PlayMorseDirect with everything a sound describes: the effective speed
// (Farnsworth gaps, each rounded once to whole milliseconds from its exact
// length) and the extended table with prosigns; Echo, when set, hears each
// sign as it starts to sound. With the sound's new settings off and no echo,
// this is exactly PlayMorseDirect (which calls it). Throws EIntOverflow for a
// gap over 2^31 ms.
void PlayMorseText(TMidiOutput& Output, TTextSource& Text, const TMorseSound& Sound,
                   std::stop_token Stop = {}, const TSignEcho& Echo = {},
                   TPlayClock& Clock = SteadyPlayClock());
void PlayMorseText(TMidiOutput& Output, std::u16string_view Text, const TMorseSound& Sound,
                   std::stop_token Stop = {}, const TSignEcho& Echo = {});

// The positional form: PlayMorseDirect with a TMorseSound of these values.
void PlayMorseDirect(TMidiOutput& Output, std::u16string_view AText, int32_t WPM,
                     uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                     int32_t ProgramChange, std::stop_token Stop = {});

// The same on the default MIDI output (CreateDefaultMidiOutput()).
void PlayMorseDirect(std::u16string_view AText, int32_t WPM, uint8_t MidiChannel,
                     uint8_t NoteNumber, uint8_t Velocity, int32_t ProgramChange,
                     std::stop_token Stop = {});

}  // namespace zandrel
