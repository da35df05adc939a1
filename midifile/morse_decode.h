// Morse MIDI back to text: the rhythm of a file's notes read as Morse code.
#pragma once

#include <functional>
#include <string_view>

#include "midifile/midi_reader.h"
#include "morse/length_analysis.h"  // ENotMorseError

namespace zandrel {

// Decodes the Morse of a Standard MIDI File: its notes become tone and gap
// lengths, which the core's decoder reads (format 0 or 1, any division, tempo
// changes; the notes of all channels, overlapping notes as one tone). The dot
// is found from the notes' lengths, not from the tempo; gaps of one dot join
// the symbols of a sign, longer gaps end it, and gaps of about 7/3 of the
// shortest character gap or more are word gaps (stretched Farnsworth gaps
// too). Each sign goes out as its character (from the window's table, or with
// extended from the extended table; the Latin letter where several share a
// code; with extended, a code that is only a well-known prosign as the prosign,
// "<SK>"), a sign without one as its code in angle brackets ("<.-.-.>"), each
// word gap as one space; silence before the first and after the last tone
// gives nothing. The text goes to out in pieces, as UTF-8.
// The file is read once when the thresholds of its first few thousand tones
// and gaps sort every length as those of the whole file do (the text is held
// in a temporary file meanwhile, so nothing is printed for a file that turns
// out not to be Morse), else a second time; memory stays flat.
// Throws ESmfError (not a Standard MIDI File, or a broken one) and
// ENotMorseError (no notes; tones or gaps that are no dot, dash or Morse gap).
void DecodeMorseMidi(TMidiBytes& bytes, bool extended,
                     const std::function<void(std::string_view)>& out);

}  // namespace zandrel
