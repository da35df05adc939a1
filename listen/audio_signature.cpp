#include "listen/audio_signature.h"

#include <cstring>

namespace zandrel {

namespace {

bool Starts(const uint8_t* head, std::size_t count, const char* magic) {
  const std::size_t n = std::strlen(magic);
  return count >= n && std::memcmp(head, magic, n) == 0;
}

}  // namespace

bool LooksLikeAudio(const uint8_t* head, std::size_t count) {
  if (Starts(head, count, "RIFF") || Starts(head, count, "RIFX") || Starts(head, count, "RF64") ||
      Starts(head, count, "fLaC") || Starts(head, count, "OggS") || Starts(head, count, "ID3") ||
      Starts(head, count, "FORM"))
    return true;
  // An MPEG audio frame: eleven sync bits, then a layer that is not 0.
  return count >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0;
}

}  // namespace zandrel
