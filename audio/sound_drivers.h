// The sound systems under FluidSynth's audio drivers, for the live tones: the
// drivers to try in order, quietly, without starting a sound server.
#pragma once

#include <fluidsynth.h>

#include <string>
#include <vector>

#include "synth/fluid_handles.h"

namespace zandrel {

// Asks ALSA and JACK (as FluidSynth loaded them) not to print while drivers
// are tried, and JACK not to start a server.
void QuietSoundSystems();

// The drivers to try, in order: asked alone when given, else FluidSynth's
// default and then the usual ones; PulseAudio only with a server to play to.
std::vector<std::string> DriversToTry(fluid_settings_t* settings, const std::string& asked);

// The first of DriversToTry that starts with callback fill on data (the
// settings' audio.driver is set to it); an empty pointer when none starts.
// Quiets the sound systems first.
TDriverPtr StartAudioDriver(fluid_settings_t* settings, const std::string& asked,
                            fluid_audio_func_t fill, void* data);

}  // namespace zandrel
