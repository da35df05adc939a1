// Built without FluidSynth: there is no synthesizer to render with.
#include "audio/synth_renderer.h"
#include "morse/errors.h"

namespace zandrel {

std::unique_ptr<TSampleSource> CreateSynthRenderer(TTextSource&, const TToneParams&, int32_t) {
  throw EZandrelError("this build has no embedded synthesizer (FluidSynth)");
}

}  // namespace zandrel
