// Audio files told from MIDI files (and from anything else) by their first bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel {

// The bytes a signature needs at most.
inline constexpr std::size_t AUDIO_SIGNATURE_BYTES = 4;

// Whether the first bytes of a file look like one of the audio containers
// (RIFF/RF64 WAV, FLAC, Ogg, MP3 with or without an ID3 tag, AIFF).
bool LooksLikeAudio(const uint8_t* head, std::size_t count);

}  // namespace zandrel
