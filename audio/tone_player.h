// The practice tone, live: a text sounded as the clean sine of TToneRenderer on
// the default audio output (through FluidSynth's audio drivers: PulseAudio,
// ALSA, JACK..., whichever FluidSynth picks; on Windows the wave mapper), for
// listeners with no MIDI synthesizer.
#pragma once

#include <stop_token>
#include <string>

#include "audio/tone_renderer.h"
#include "text/text_source.h"

namespace zandrel {

// Where the live tone goes.
struct TTonePlayerOptions {
  // FluidSynth's driver name; empty: the first that starts of its default and
  // the usual ones (PulseAudio only when a server listens). On Windows only
  // "winmm" (or empty) names an output.
  std::string AudioDriver;
};

// Sounds the text (read from where the source is) and returns once its last
// sample has been heard, or soon after stop is requested. Starts no sound
// server, and neither ALSA nor JACK prints while the drivers are tried. Throws ERangeError
// for bad params, EZandrelError when no audio output can start (or FluidSynth
// is not built in).
void PlayMorseTone(TTextSource& text, const TToneParams& params, std::stop_token stop,
                   const TTonePlayerOptions& options = {});

}  // namespace zandrel
