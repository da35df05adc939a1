// The embedded synthesizer. Messages reach the synthesizer through a FluidSynth
// sequencer that runs on the synthesizer's own sample clock: each message is
// stamped with the time it was sent, moved onto the sample clock, plus a fixed
// lead of two audio buffers and a little, so it sounds at its exact place in the
// audio whatever the size of the buffers and however the audio thread is
// scheduled. Sent "now" without a stamp, every note would land on the next
// buffer boundary instead.
#include "playback/backends/fluidsynth_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "synth/fluid_handles.h"

namespace zandrel {

namespace {

using std::chrono::steady_clock;

// Sequencer ticks per second: a tenth of a millisecond, so that two messages
// sent in the same millisecond still keep their order.
constexpr double TICKS_PER_SECOND = 10000.0;

// The synthesizer and, once loaded, its soundfont, kept for the life of the
// process so that only the first play waits for the soundfont.
struct TFluidEngine {
  TSettingsPtr settings{nullptr, &delete_fluid_settings};
  TSynthPtr synth{nullptr, &delete_fluid_synth};
  bool soundFontLoaded = false;
  bool inUse = false;
};

std::mutex engineMutex;

// The engine, or nullptr when FluidSynth cannot make a synthesizer. Call with
// engineMutex held.
TFluidEngine* Engine() {
  static std::unique_ptr<TFluidEngine> engine;
  static bool tried = false;
  if (tried) return engine.get();
  tried = true;
  auto e = std::make_unique<TFluidEngine>();
  e->settings = NewSettings();
  if (!e->settings) return nullptr;
  // Dry: reverb and chorus would ring on into the gaps between the tones,
  // where a listener (or a decoder) needs silence.
  SetDry(e->settings.get());
  e->synth.reset(new_fluid_synth(e->settings.get()));
  if (!e->synth) return nullptr;
  engine = std::move(e);
  return engine.get();
}

// Loads the soundfont into the engine unless it is there. Call with engineMutex held.
bool LoadSoundFont(TFluidEngine& engine) {
  if (engine.soundFontLoaded) return true;
  const std::string soundFont = FindSoundFont();
  engine.soundFontLoaded =
      !soundFont.empty() &&
      fluid_synth_sfload(engine.synth.get(), soundFont.c_str(), 1) != FLUID_FAILED;
  return engine.soundFontLoaded;
}

class TFluidSynthOutput final : public TMidiOutput {
 public:
  explicit TFluidSynthOutput(TFluidSynthOptions Options) : FOptions(std::move(Options)) {}
  ~TFluidSynthOutput() override { Close(); }

  bool Open() override {
    std::lock_guard lock(engineMutex);
    TFluidEngine* engine = Engine();
    if (engine == nullptr || engine->inUse) return false;
    fluid_settings_t* settings = engine->settings.get();
    if (!FOptions.AudioDriver.empty())
      fluid_settings_setstr(settings, "audio.driver", FOptions.AudioDriver.c_str());
    if (!FOptions.AudioFile.empty())
      fluid_settings_setstr(settings, "audio.file.name", FOptions.AudioFile.c_str());
    fluid_settings_setint(settings, "audio.period-size", FOptions.PeriodSize);
    fluid_settings_setint(settings, "audio.periods", FOptions.Periods);
    double sampleRate = 44100.0;
    fluid_settings_getnum(settings, "synth.sample-rate", &sampleRate);
    // The audio thread renders a buffer at a time, so the sample clock runs up
    // to one buffer ahead of real time, and when the first message ties the two
    // clocks it may stand up to one buffer behind: two buffers, plus 8 ms for an
    // audio thread that wakes up late on a busy machine, keep every stamp ahead
    // of what has been rendered.
    FLeadTicks = static_cast<unsigned>(
        std::ceil((2.0 * FOptions.PeriodSize / sampleRate + 0.008) * TICKS_PER_SECOND));

    // The sequencer before the driver: it must be counting samples from the first.
    TSequencerPtr seq(new_fluid_sequencer2(0), &delete_fluid_sequencer);
    if (!seq) return false;
    fluid_sequencer_set_time_scale(seq.get(), TICKS_PER_SECOND);
    const fluid_seq_id_t dest = fluid_sequencer_register_fluidsynth(seq.get(), engine->synth.get());
    if (dest == FLUID_FAILED) return false;
    TEventPtr event(new_fluid_event(), &delete_fluid_event);
    if (!event) return false;
    // The audio output first: without one, the soundfont (a large file) is not
    // worth loading.
    TDriverPtr driver(new_fluid_audio_driver(settings, engine->synth.get()),
                      &delete_fluid_audio_driver);
    if (!driver || !LoadSoundFont(*engine)) return false;
    fluid_event_set_source(event.get(), -1);
    fluid_event_set_dest(event.get(), dest);
    FEngine = engine;
    FSequencer = std::move(seq);
    FEvent = std::move(event);
    FDriver = std::move(driver);
    FOpenTime = steady_clock::now();
    FOffset = static_cast<int64_t>(fluid_sequencer_get_tick(FSequencer.get()));
    engine->inUse = true;
    return true;
  }

  void Send(std::span<const uint8_t> Msg) noexcept override {
    if (!FDriver || Msg.size() < 2) return;
    const auto now = steady_clock::now();
    fluid_sequencer_t* seq = FSequencer.get();
    // The sample clock and the steady clock are tied once, by the offset between
    // them when the output opened or at the first message, whichever is larger:
    // the audio thread renders up to a buffer ahead of what is heard, or falls
    // behind for a moment when it wakes up late, and a tie made in such a moment
    // would put every later stamp behind what has been rendered.
    const int64_t wall =
        std::llround(std::chrono::duration<double>(now - FOpenTime).count() * TICKS_PER_SECOND);
    if (!FSentAny)
      FOffset = std::max(FOffset, static_cast<int64_t>(fluid_sequencer_get_tick(seq)) - wall);
    unsigned tick = static_cast<unsigned>(wall + FOffset + FLeadTicks);
    // Strictly increasing, so that the sequencer keeps the order of messages
    // sent at the same time (a note off right after its note on).
    if (tick <= FLastTick && FSentAny) tick = FLastTick + 1;
    FLastTick = tick;
    FSentAny = true;

    const int channel = Msg[0] & 0x0F;
    fluid_event_t* event = FEvent.get();
    switch (Msg[0] & 0xF0) {
      case 0x80:
        fluid_event_noteoff(event, channel, Msg[1]);
        break;
      case 0x90:
        if (Msg.size() < 3) return;
        fluid_event_noteon(event, channel, Msg[1], Msg[2]);
        break;
      case 0xC0:
        fluid_event_program_change(event, channel, Msg[1]);
        break;
      default:
        return;  // the player sends nothing else
    }
    fluid_sequencer_send_at(seq, event, tick, 1);
  }

  void Close() noexcept override {
    if (!FDriver) return;
    // Let the messages already stamped sound (the last note off among them)
    // and the released note fade for a moment rather than be cut with a click,
    // but never wait long: a stopped playback must end at once.
    if (FSentAny) {
      const unsigned fadeTicks = static_cast<unsigned>(0.030 * TICKS_PER_SECOND);
      const auto giveUp = steady_clock::now() + std::chrono::milliseconds(80);
      while (fluid_sequencer_get_tick(FSequencer.get()) <= FLastTick + fadeTicks &&
             steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FDriver.reset();  // stops the audio thread first
    FSequencer.reset();
    FEvent.reset();
    std::lock_guard lock(engineMutex);
    // The synthesizer is kept for the next play: silence what still rings.
    fluid_synth_all_sounds_off(FEngine->synth.get(), -1);
    FEngine->inUse = false;
    FEngine = nullptr;
    FSentAny = false;
  }

 private:
  TFluidSynthOptions FOptions;
  TFluidEngine* FEngine = nullptr;
  TSequencerPtr FSequencer{nullptr, &delete_fluid_sequencer};
  TEventPtr FEvent{nullptr, &delete_fluid_event};
  TDriverPtr FDriver{nullptr, &delete_fluid_audio_driver};
  unsigned FLeadTicks = 0;
  bool FSentAny = false;
  steady_clock::time_point FOpenTime;
  int64_t FOffset = 0;  // sample clock minus steady clock since FOpenTime, in ticks
  unsigned FLastTick = 0;
};

// Listed when there is a soundfont and the default audio output starts.
std::vector<std::string> ListFluidSynthOutputs() {
  if (FindSoundFont().empty()) return {};
  const TSettingsPtr settings = NewSettings();
  if (!settings) return {};
  fluid_settings_setint(settings.get(), "audio.period-size", TFluidSynthOptions{}.PeriodSize);
  fluid_settings_setint(settings.get(), "audio.periods", TFluidSynthOptions{}.Periods);
  const TSynthPtr synth(new_fluid_synth(settings.get()), &delete_fluid_synth);
  if (!synth) return {};
  const TDriverPtr driver(new_fluid_audio_driver(settings.get(), synth.get()),
                          &delete_fluid_audio_driver);
  if (!driver) return {};
  return {FLUIDSYNTH_OUTPUT_NAME};
}

std::unique_ptr<TMidiOutput> CreateDefaultFluidSynthOutput(const std::string& Port) {
  if (!Port.empty() && Port != FLUIDSYNTH_OUTPUT_NAME) return nullptr;
  return CreateFluidSynthOutput();
}

}  // namespace

bool PreloadFluidSynth() {
  std::lock_guard lock(engineMutex);
  TFluidEngine* engine = Engine();
  return engine != nullptr && LoadSoundFont(*engine);
}

std::unique_ptr<TMidiOutput> CreateFluidSynthOutput(TFluidSynthOptions Options) {
  return std::make_unique<TFluidSynthOutput>(std::move(Options));
}

extern const TMidiBackend FLUIDSYNTH_BACKEND;
const TMidiBackend FLUIDSYNTH_BACKEND{"FluidSynth", &ListFluidSynthOutputs,
                                      &CreateDefaultFluidSynthOutput};

}  // namespace zandrel
