// The RtMidi backend where JACK was not found: no server, no watch.
#include "playback/backends/rtmidi_parts.h"

namespace zandrel::rtmidi_parts {

void SilenceJack() {}

bool JackServerRunning() {
  return false;
}

std::chrono::microseconds JackDeliveryTime() {
  return std::chrono::microseconds(0);
}

std::unique_ptr<TJackWatch> StartJackWatch(const std::string&) {
  return nullptr;
}

}  // namespace zandrel::rtmidi_parts
