// The RtMidi backend where there is no ALSA: no sequencer, nothing to silence.
#include "playback/backends/rtmidi_parts.h"

namespace zandrel::rtmidi_parts {

void SilenceAlsa() {}

bool AlsaSequencerThere() {
  return false;
}

std::vector<std::string> AlsaInstrumentAddresses() {
  return {};
}

bool AlsaPortThere(const std::string&) {
  return false;
}

}  // namespace zandrel::rtmidi_parts
