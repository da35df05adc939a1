// The embedded synthesizer's shared ground: FluidSynth's handles held by RAII
// owners, its silenced log, the soundfont it loads and its dry settings. The
// MIDI backend (playing live) and the audio renderers (writing a file, the live
// tone) all start from here.
#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

namespace zandrel {

// FluidSynth's C handles, each released by its delete_fluid_* on every path out.
using TSettingsPtr = std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)>;
using TSynthPtr = std::unique_ptr<fluid_synth_t, decltype(&delete_fluid_synth)>;
using TSequencerPtr = std::unique_ptr<fluid_sequencer_t, decltype(&delete_fluid_sequencer)>;
using TDriverPtr = std::unique_ptr<fluid_audio_driver_t, decltype(&delete_fluid_audio_driver)>;
using TEventPtr = std::unique_ptr<fluid_event_t, decltype(&delete_fluid_event)>;

// Libraries never print: sends FluidSynth's log nowhere, for the whole process
// (done once; later calls do nothing).
void SilenceFluidSynth();

// New settings with FluidSynth's log silenced; empty when FluidSynth cannot
// make any.
TSettingsPtr NewSettings();

// Turns reverb and chorus off: a Morse tone sounds dry, its edges clean.
void SetDry(fluid_settings_t* settings);

// The soundfont the synthesizer loads: FluidSynth's configured default, else
// the distribution's default General MIDI soundfont; empty when none exists.
std::string FindSoundFont();

}  // namespace zandrel
