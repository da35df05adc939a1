// The notes of a text rendered by the embedded synthesizer (FluidSynth with the
// General MIDI soundfont), faster than real time and dry: no reverb, no chorus,
// so the gaps between tones stay silent.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/sample_source.h"
#include "audio/tone_renderer.h"
#include "text/text_source.h"

namespace zandrel {

// A renderer whose every dot and dash is one note (params.Sound's note and
// velocity, on the General MIDI program given, 0..127), switched on and off on
// the same sample clock as the tone. The tone's own frequency, rise and volume
// are not used. Throws EZandrelError when there is no synthesizer or no
// soundfont (or FluidSynth is not built in).
std::unique_ptr<TSampleSource> CreateSynthRenderer(TTextSource& text, const TToneParams& params,
                                                   int32_t program);

}  // namespace zandrel
