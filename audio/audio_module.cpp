/*
 * Gathers the audio actions into one static table, its entries in TAudioModule's field order.
 */
#include "audio/audio_module.h"

namespace zandrel {

const TAudioModule& LinkedAudioModule() {
  static const TAudioModule module{&ExportMorseAudioFile, &PlayMorseTone, &DecodeMorseAudio,
                                   &StartLiveTone, &ExportToneAudioFile};
  return module;
}

}  // namespace zandrel
