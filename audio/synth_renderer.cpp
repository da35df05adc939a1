#include "audio/synth_renderer.h"

#include <algorithm>
#include <vector>

#include "morse/errors.h"
#include "synth/fluid_handles.h"

namespace zandrel {

namespace {

// The synthesizer's channel: the file has one instrument, so the MIDI channel
// asked for makes no difference to the sound.
constexpr int CHANNEL = 0;

class TSynthRenderer final : public TSampleSource {
 public:
  TSynthRenderer(TTextSource& text, const TToneParams& params, int32_t program)
      : FSchedule(text, params.Sound, params.SampleRate), FParams(params) {
    FSettings = NewSettings();
    if (!FSettings) throw EZandrelError("the embedded synthesizer cannot start");
    fluid_settings_setnum(FSettings.get(), "synth.sample-rate", params.SampleRate);
    // Dry: reverb and chorus would fill the gaps inside a letter.
    SetDry(FSettings.get());
    fluid_settings_setint(FSettings.get(), "synth.cpu-cores", 1);
    // FluidSynth's default gain (0.2) leaves a single note 30 dB below full
    // scale; ten times that brings it near the tone's level, still clear of
    // clipping at full velocity.
    fluid_settings_setnum(FSettings.get(), "synth.gain", 2.0);
    FSynth.reset(new_fluid_synth(FSettings.get()));
    if (!FSynth) throw EZandrelError("the embedded synthesizer cannot start");
    const std::string soundFont = FindSoundFont();
    if (soundFont.empty() || fluid_synth_sfload(FSynth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
      throw EZandrelError(
          "no General MIDI soundfont for the synthesizer (install fluid-soundfont-gm)");
    fluid_synth_program_change(FSynth.get(), CHANNEL, program);
  }

  std::size_t Render(float* out, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      if (FPos >= FElement.End) {
        if (FElement.Tone) fluid_synth_noteoff(FSynth.get(), CHANNEL, FParams.Sound.NoteNumber);
        if (!FSchedule.Next(FElement)) break;
        if (FElement.Tone)
          fluid_synth_noteon(FSynth.get(), CHANNEL, FParams.Sound.NoteNumber,
                             FParams.Sound.Velocity);
        continue;
      }
      const int n = static_cast<int>(
          std::min<int64_t>({FElement.End - FPos, static_cast<int64_t>(count - done), 4096}));
      FRight.resize(static_cast<std::size_t>(n));
      fluid_synth_write_float(FSynth.get(), n, out + done, 0, 1, FRight.data(), 0, 1);
      for (int i = 0; i < n; ++i)
        out[done + static_cast<std::size_t>(i)] =
            0.5f * (out[done + static_cast<std::size_t>(i)] + FRight[static_cast<std::size_t>(i)]);
      done += static_cast<std::size_t>(n);
      FPos += n;
    }
    return done;
  }

 private:
  TMorseSchedule FSchedule;
  TToneParams FParams;
  TSettingsPtr FSettings{nullptr, &delete_fluid_settings};
  TSynthPtr FSynth{nullptr, &delete_fluid_synth};
  TAudioElement FElement;
  int64_t FPos = 0;
  std::vector<float> FRight;
};

}  // namespace

std::unique_ptr<TSampleSource> CreateSynthRenderer(TTextSource& text, const TToneParams& params,
                                                   int32_t program) {
  return std::make_unique<TSynthRenderer>(text, params, program);
}

}  // namespace zandrel
