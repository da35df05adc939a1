// Builds without modules: the audio actions are compiled in.
#include "cli/audio_loader.h"

namespace zandrel::cli {

const TAudioModule* LoadAudioModule(std::string*) {
  return &LinkedAudioModule();
}

}  // namespace zandrel::cli
