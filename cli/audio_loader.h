// The audio actions of zandrel-cli (writing audio files, the live tone): from
// the audio module, loaded by the first command that needs them, or compiled
// in where the build has no modules.
#pragma once

#include <string>

#include "audio/audio_module.h"

namespace zandrel::cli {

// The audio actions, the module loaded once per process; nullptr when it is
// missing, does not load or is of another build, and why, for people, in *Error.
const TAudioModule* LoadAudioModule(std::string* Error);

}  // namespace zandrel::cli
