// MIDI sources through Windows multimedia (midiIn): the listing and the input
// that the WinMM entry of the backend table hands out.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zandrel {

class TMidiInput;  // playback/midi_input.h

// The name of every MIDI input device Windows has now, in device order; a name
// that repeats gets " 2", " 3"... so that each names one device.
std::vector<std::string> ListWinmmInputs();

// A closed input for the named device, or for the first device when Source is
// empty; Open fails when there is no such device.
std::unique_ptr<TMidiInput> CreateWinmmInput(const std::string& Source);

}  // namespace zandrel
