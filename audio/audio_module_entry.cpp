// The entry of the audio module (libzandrel_audio.so).
#include "audio/audio_module.h"

extern "C" __attribute__((visibility("default"))) const zandrel::TAudioModule* ZandrelAudioModule(
    int Abi) {
  return Abi == zandrel::AUDIO_MODULE_ABI ? &zandrel::LinkedAudioModule() : nullptr;
}
