// Built without FluidSynth: no audio output for the live tone.
#include "audio/tone_player.h"
#include "morse/errors.h"

namespace zandrel {

void PlayMorseTone(TTextSource& text, const TToneParams& params, std::stop_token,
                   const TTonePlayerOptions&) {
  TToneRenderer check(text, params);
  (void)check;
  throw EZandrelError("this build has no audio output (FluidSynth)");
}

}  // namespace zandrel
