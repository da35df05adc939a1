// Builds without an audio output (no FluidSynth, not Windows): no live tone.
#include "audio/live_tone.h"
#include "morse/errors.h"

namespace zandrel {

std::unique_ptr<TLiveTone> StartLiveTone(const TToneParams& params, const TTonePlayerOptions&) {
  CheckToneParams(params);
  throw EZandrelError("this build has no audio output (FluidSynth)");
}

}  // namespace zandrel
