// The practice tone keyed live: a sine on the default audio output that sounds
// while the key is down, with a raised-cosine rise and fall so that no edge
// clicks. The audio output is started before keying begins and plays silence
// until the first press, so that a press sounds at once.
#pragma once

#include <memory>
#include <string>

#include "audio/tone_player.h"
#include "audio/tone_renderer.h"

namespace zandrel {

class TLiveTone {
 public:
  // Ends the tone (falling, if it sounds) and stops the audio output.
  virtual ~TLiveTone() = default;

  // The key went down (Down) or up now. A change sounds at the start of the
  // next audio period; changes that come together (within one period) keep
  // their spacing, so that a tone shorter than a period is still heard, at its
  // length. Lengths are thus exact to the period. Safe to call from one thread
  // at a time; never blocks.
  virtual void Key(bool Down) noexcept = 0;

  // The audio driver that started ("jack", "pulseaudio", "alsa", ...).
  virtual std::string Driver() const = 0;
};

// Starts the audio output for a live tone of params' frequency (the note's
// unless ToneHz), volume, rise and sample rate (Sound's speeds play no part),
// on the driver options asks for or the first that starts. Periods are short:
// 256 frames on the drivers that take a size (PulseAudio, ALSA), the server's
// own on JACK (whose outputs are connected to the system's playback ports);
// on Windows the wave mapper ("winmm"), in buffers of 10 ms.
// Throws ERangeError for bad params, EZandrelError "no audio output available"
// when none starts (or this build has none).
std::unique_ptr<TLiveTone> StartLiveTone(const TToneParams& params,
                                         const TTonePlayerOptions& options = {});

}  // namespace zandrel
