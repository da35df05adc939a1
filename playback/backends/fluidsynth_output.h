// The embedded synthesizer: FluidSynth with the distribution's General MIDI
// soundfont, sounding through the default audio output, so that a text is heard
// on a desktop with no MIDI synthesizer running.
#pragma once

#include <memory>
#include <string>

#include "playback/midi_output.h"

namespace zandrel {

// The name --port takes for the embedded synthesizer.
inline constexpr const char* FLUIDSYNTH_OUTPUT_NAME = "FluidSynth";

struct TFluidSynthOptions {
  std::string AudioDriver;  // empty: FluidSynth's default ("alsa" on Debian)
  std::string AudioFile;    // where the "file" driver writes (WAV by its extension)
  int PeriodSize = 256;     // frames the driver renders at a time (5.8 ms)
  int Periods = 3;          // buffers of PeriodSize frames the audio device holds
};

// A closed output on the embedded synthesizer. The soundfont is loaded by the
// first Open in the process (a second or two, on the playing thread, never the
// window's) and kept for later plays. Open fails when no soundfont is found,
// the audio output cannot start, or another playback holds the synthesizer.
std::unique_ptr<TMidiOutput> CreateFluidSynthOutput(TFluidSynthOptions Options = {});

// Loads the soundfont now, if it is not loaded yet. Blocks; call it off the
// window's thread. Returns false when no soundfont could be loaded.
bool PreloadFluidSynth();

}  // namespace zandrel
