// Real sound: SOS played through the embedded synthesizer, rendered in real
// time by FluidSynth's file audio driver, then the tone onsets found in the
// audio and matched against the schedule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "playback/backends/fluidsynth_output.h"
#include "playback/backends/recording_output.h"
#include "playback/player.h"
#include "synth/fluid_handles.h"

namespace zandrel {
namespace {

using std::chrono::steady_clock;

struct TWav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM WAV file; fails the test on anything else.
TWav ReadWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TWav wav;
  auto u32 = [&](std::size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    uint16_t v;
    std::memcpy(&v, &bytes[at], 2);
    return v;
  };
  if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF") {
    ADD_FAILURE() << path << " is not a WAV file";
    return wav;
  }
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(&bytes[at], 4);
    std::size_t size = u32(at + 4);
    if (id == "fmt ") {
      EXPECT_EQ(u16(at + 8), 1) << "PCM";
      wav.channels = u16(at + 10);
      wav.rate = static_cast<int>(u32(at + 12));
      EXPECT_EQ(u16(at + 22), 16) << "bits per sample";
    } else if (id == "data") {
      size = std::min(size, bytes.size() - at - 8);
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &bytes[at + 8], wav.samples.size() * 2);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// The times, in ms from the start of the file, at which a tone starts. The
// envelope is the RMS level over 1.5 ms (about one period of the tone) every
// 0.25 ms; a tone starts where the envelope climbs by more than a fifth of its
// highest level within 1 ms, and its time is the steepest point of that climb.
// Every tone has the same attack, so the steepest point lies at the same
// distance from each note on, whether the tone starts out of silence or over the
// fading tail of the one before.
std::vector<double> FindOnsets(const TWav& wav) {
  const std::size_t channels = static_cast<std::size_t>(wav.channels);
  const std::size_t frames = wav.samples.size() / channels;
  const std::size_t hop = static_cast<std::size_t>(wav.rate) / 4000;
  const std::size_t width = static_cast<std::size_t>(wav.rate) * 3 / 2000;
  std::vector<double> envelope;
  for (std::size_t start = 0; start + width <= frames; start += hop) {
    double sum = 0;
    for (std::size_t f = start; f < start + width; ++f) {
      double mono = 0;
      for (std::size_t c = 0; c < channels; ++c) mono += wav.samples[f * channels + c];
      sum += mono * mono;
    }
    envelope.push_back(std::sqrt(sum / static_cast<double>(width)));
  }
  if (envelope.size() < 8) return {};
  const double loudest = *std::max_element(envelope.begin(), envelope.end());
  auto climb = [&](std::size_t k) { return envelope[k] - envelope[k - 4]; };
  std::vector<double> onsets;
  for (std::size_t k = 4; k < envelope.size(); ++k) {
    if (climb(k) < loudest / 5) continue;
    std::size_t steepest = k;
    for (std::size_t j = k; j < std::min(k + 20, envelope.size()); ++j)
      if (climb(j) > climb(steepest)) steepest = j;
    onsets.push_back(1000.0 * static_cast<double>(steepest * hop) / wav.rate);
    k = steepest + 200;  // tones start at least 134 ms apart
  }
  return onsets;
}

// An output on the embedded synthesizer that renders into a WAV file.
struct TWavOutput {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zandrel-sos-" + std::to_string(getpid()) + ".wav");
  std::unique_ptr<TMidiOutput> output;
  TWavOutput() {
    TFluidSynthOptions options;
    options.AudioDriver = "file";
    options.AudioFile = path.string();
    output = CreateFluidSynthOutput(options);
  }
  ~TWavOutput() {
    if (!getenv("ZANDREL_KEEP_WAV")) std::filesystem::remove(path);
  }
};

class FluidSynthPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindSoundFont().empty()) GTEST_SKIP() << "no General MIDI soundfont (fluid-soundfont-gm)";
    // Loaded before the clock matters, as the window's first play would find it.
    ASSERT_TRUE(PreloadFluidSynth());
  }
};

// Passes every message on to the synthesizer and records when it was sent.
class TTeeOutput final : public TMidiOutput {
 public:
  explicit TTeeOutput(TMidiOutput& Synth) : FSynth(Synth) {}
  bool Open() override { return FSynth.Open() && FLog.Open(); }
  void Send(std::span<const uint8_t> Msg) noexcept override {
    FLog.Send(Msg);
    FSynth.Send(Msg);
  }
  void Close() noexcept override {
    FSynth.Close();
    FLog.Close();
  }
  // How many messages were sent so far; safe from any thread.
  std::size_t SentCount() const { return FLog.Messages().size(); }
  // The note ons' send times in ms from the first.
  std::vector<double> NoteOnMs() const {
    std::vector<double> ms;
    const auto sent = FLog.Messages();
    for (const TRecordedEvent& e : sent)
      if ((e.Bytes.at(0) & 0xF0) == 0x90)
        ms.push_back(std::chrono::duration<double, std::milli>(e.Time - sent[1].Time).count());
    return ms;
  }

 private:
  TMidiOutput& FSynth;
  TRecordingOutput FLog;
};

// The tones are heard where the table puts them. The player's own timing is
// checked against the recording sink elsewhere; here a play in which the player
// itself was woken late by a busy machine (more than 2 ms after a deadline)
// says nothing of the synthesizer and is played again, up to three times.
TEST_F(FluidSynthPlayback, SosSoundsOnScheduleWithinFiveMs) {
  const std::vector<double> expected = {0, 134, 268, 536, 804, 1072, 1474, 1608, 1742};
  for (int attempt = 1; attempt <= 3; ++attempt) {
    TWavOutput out;
    TTeeOutput tee(*out.output);
    PlayMorseDirect(tee, u"SOS", 18, 0, 77, 100, 80);
    out.output.reset();
    const std::vector<double> sent = tee.NoteOnMs();
    ASSERT_EQ(sent.size(), expected.size());
    double playerLate = 0;
    for (std::size_t i = 0; i < sent.size(); ++i)
      playerLate = std::max(playerLate, sent[i] - expected[i]);
    if (playerLate > 2.0 && attempt < 3) continue;

    const TWav wav = ReadWav(out.path);
    ASSERT_GT(wav.rate, 0);
    const std::vector<double> onsets = FindOnsets(wav);
    ASSERT_EQ(onsets.size(), expected.size());
    double largest = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      largest = std::max(largest, std::abs(onsets[i] - onsets[0] - expected[i]));
      EXPECT_NEAR(onsets[i] - onsets[0], expected[i], 5.0) << "onset " << i;
      // The synthesizer keeps the rhythm the player sent, late wake-ups included.
      EXPECT_NEAR(onsets[i] - onsets[0], sent[i], 2.5) << "onset " << i;
    }
    RecordProperty("largest_onset_error_us", static_cast<int>(largest * 1000));
    RecordProperty("attempts", attempt);
    // The first tone sounds two audio buffers and a little after the play began.
    EXPECT_LT(onsets[0], 50.0);
    return;
  }
}

// The synthesizer is kept between plays: a second play sounds as the first did,
// with nothing left ringing from it.
TEST_F(FluidSynthPlayback, SecondPlaySoundsAgain) {
  for (int play = 0; play < 2; ++play) {
    TWavOutput wav;
    PlayMorseDirect(*wav.output, u"EE", 18, 0, 77, 100, 80);
    wav.output.reset();
    const std::vector<double> onsets = FindOnsets(ReadWav(wav.path));
    ASSERT_EQ(onsets.size(), 2u) << "play " << play;
    EXPECT_NEAR(onsets[1] - onsets[0], 268, 5.0) << "play " << play;
  }
}

TEST_F(FluidSynthPlayback, OnePlaybackAtATime) {
  TWavOutput first;
  TWavOutput second;
  ASSERT_TRUE(first.output->Open());
  EXPECT_FALSE(second.output->Open());
  first.output->Close();
  EXPECT_TRUE(second.output->Open());
  second.output->Close();
}

// A stop ends the sound at once: the tone sounding gets its note off, no tone
// follows, and the output is closed well within 100 ms.
TEST_F(FluidSynthPlayback, StopEndsTheSoundPromptly) {
  TWavOutput wav;
  TTeeOutput tee(*wav.output);
  std::stop_source stop;
  steady_clock::time_point returned;
  std::jthread player([&] {
    PlayMorseDirect(tee, u"OOO", 18, 0, 77, 100, 80, stop.get_token());
    returned = steady_clock::now();
  });
  // In the second dash: its note on (the fourth message) was sent a moment ago.
  // Waited for rather than timed, since opening takes longer under a sanitizer.
  const auto giveUp = steady_clock::now() + std::chrono::seconds(30);
  while (tee.SentCount() < 4 && steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const auto stopAt = steady_clock::now();
  stop.request_stop();
  player.join();
#ifdef ZANDREL_SANITIZED
  constexpr double PROMPTLY_MS = 400;  // instrumented code closes slower
#else
  constexpr double PROMPTLY_MS = 100;
#endif
  EXPECT_LT((std::chrono::duration<double, std::milli>(returned - stopAt).count()), PROMPTLY_MS);
  wav.output.reset();
  const TWav audio = ReadWav(wav.path);
  EXPECT_EQ(FindOnsets(audio).size(), 2u);
  // Rendering ended with the tone released: the last milliseconds are quieter
  // than the tone was.
  ASSERT_GT(audio.samples.size(), 44100u / 2);
  double lastPeak = 0, peak = 0;
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    const double v = std::abs(static_cast<double>(audio.samples[i]));
    peak = std::max(peak, v);
    if (i + 88 >= audio.samples.size()) lastPeak = std::max(lastPeak, v);
  }
  EXPECT_LT(lastPeak, peak / 2);
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

// Dry: no reverb or chorus rings on into the gap between two letters. From
// 100 ms after the first note off to just before the next note on, only the
// square lead's own release is left, about 41 dB below the tone; FluidSynth's
// default reverb and chorus keep the gap at about 26 dB below.
TEST_F(FluidSynthPlayback, GapsBetweenLettersAreSilent) {
  TWavOutput out;
  PlayMorseDirect(*out.output, u"EE", 18, 0, 77, 100, 80);
  out.output.reset();
  const TWav wav = ReadWav(out.path);
  const std::vector<double> onsets = FindOnsets(wav);
  ASSERT_EQ(onsets.size(), 2u);
  const auto level = [&](double fromMs, double toMs) {
    const std::size_t ch = static_cast<std::size_t>(wav.channels);
    const auto at = [&](double ms) { return static_cast<std::size_t>(ms * wav.rate / 1000) * ch; };
    double sum = 0;
    for (std::size_t i = at(fromMs); i < at(toMs) && i < wav.samples.size(); ++i)
      sum += double(wav.samples[i]) * wav.samples[i];
    return std::sqrt(sum / static_cast<double>(at(toMs) - at(fromMs)));
  };
  const double tone = level(onsets[0] + 10, onsets[0] + 60);
  const double gap = level(onsets[0] + 67 + 100, onsets[1] - 5);
  const double db = 20 * std::log10(std::max(gap, 1e-9) / tone);
  RecordProperty("gap_level_db", static_cast<int>(db));
  EXPECT_LT(db, -35) << "the gap rings at " << db << " dB";
}

}  // namespace
}  // namespace zandrel
