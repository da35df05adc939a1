// The backend table: the MIDI backends of this build, in the order the default
// output tries them. CMake chooses which entries are compiled (ZANDREL_HAVE_*)
// and whether the RtMidi and FluidSynth backends are compiled in or are modules
// loaded on first use (ZANDREL_BACKEND_MODULES); an entry of a module holds the
// module's name (libNAME.so in the folder of modules), not the backend.
#include <vector>

#include "playback/backend_module.h"

namespace zandrel {

#if defined(ZANDREL_HAVE_WINMM)
extern const TMidiBackend WINMM_BACKEND;
#endif
#if defined(ZANDREL_HAVE_RTMIDI) && !defined(ZANDREL_BACKEND_MODULES)
extern const TMidiBackend RTMIDI_BACKEND;
#endif
#if defined(ZANDREL_HAVE_FLUIDSYNTH) && !defined(ZANDREL_BACKEND_MODULES)
extern const TMidiBackend FLUIDSYNTH_BACKEND;
#endif

std::span<const TBackendSlot> BackendSlots() {
  static const std::vector<TBackendSlot> slots = {
#if defined(ZANDREL_HAVE_WINMM)
    // Windows' MIDI mapper, always compiled in: the Windows build is one program.
    {&WINMM_BACKEND, nullptr},
#endif
#if defined(ZANDREL_HAVE_RTMIDI)
  // The system's MIDI ports: ALSA sequencer, JACK, CoreMIDI.
#if defined(ZANDREL_BACKEND_MODULES)
    {nullptr, "zandrel_midi_rtmidi"},
#else
    {&RTMIDI_BACKEND, nullptr},
#endif
#endif
#if defined(ZANDREL_HAVE_FLUIDSYNTH)
  // The embedded synthesizer, sounding through the default audio output.
#if defined(ZANDREL_BACKEND_MODULES)
    {nullptr, "zandrel_midi_fluidsynth"},
#else
    {&FLUIDSYNTH_BACKEND, nullptr},
#endif
#endif
  };
  return slots;
}

}  // namespace zandrel
