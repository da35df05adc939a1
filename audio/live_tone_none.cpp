// Builds without FluidSynth's audio drivers (Windows among them): no live tone.
#include "audio/live_tone.h"
#include "morse/errors.h"

namespace zandrel {

std::unique_ptr<TLiveTone> StartLiveTone(const TToneParams& params, const TTonePlayerOptions&) {
  CheckToneParams(params);
#ifdef _WIN32
  throw EZandrelError(
      "the keyed practice tone is not available on Windows yet: key sounds on a MIDI output "
      "(leave out --sound tone)");
#else
  throw EZandrelError("this build has no audio output (FluidSynth)");
#endif
}

}  // namespace zandrel
