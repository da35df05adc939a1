// Audio as a module. Writing audio files (libsndfile with its codecs) and the
// synthesizer and live tone (FluidSynth) bring in some sixty system libraries,
// which a program that only writes MIDI files never needs. Where the system has
// dlopen, that work is built as the module libzandrel_audio.so in the folder of
// the MIDI modules and loaded on first use; elsewhere, or with
// -DZANDREL_BACKEND_MODULES=OFF, it is compiled in. Both sides are built by the
// same build, so the entry passes C++ types; a module of another build is
// refused by its ABI number.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "audio/audio_file.h"
#include "audio/live_tone.h"
#include "audio/tone_player.h"
#include "listen/audio_decode.h"

namespace zandrel {

// What the module offers: the audio actions that need the libraries.
struct TAudioModule {
  void (*ExportFile)(const std::filesystem::path& target, TTextSource& text,
                     const TAudioFileParams& params, const TAudioProgress& progress);
  void (*PlayTone)(TTextSource& text, const TToneParams& params, std::stop_token stop,
                   const TTonePlayerOptions& options);
  TListenResult (*DecodeAudio)(TMidiBytes& bytes, const std::string& name,
                               const TListenOptions& options, const TToneSink& tones);
  std::unique_ptr<TLiveTone> (*StartLiveTone)(const TToneParams& params,
                                              const TTonePlayerOptions& options);
  void (*ExportTones)(const std::filesystem::path& target, std::vector<TTimedTone> tones,
                      const TAudioFileParams& params);
};

// What the module's entry and the loader agree on.
inline constexpr int AUDIO_MODULE_ABI = 3;

// The entry the module exports, with C linkage:
//   const zandrel::TAudioModule* ZandrelAudioModule(int Abi);
// It returns the module's actions, or nullptr when Abi is not its own.
inline constexpr const char* AUDIO_MODULE_ENTRY = "ZandrelAudioModule";

// The module's name: libzandrel_audio.so in MidiModuleDir().
inline constexpr const char* AUDIO_MODULE = "zandrel_audio";

// The actions compiled in (the module's entry returns them).
const TAudioModule& LinkedAudioModule();

}  // namespace zandrel
