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
#include "playback/player.h"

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
// level is the peak of each 1 ms window; a tone starts where the level jumps to
// over three times the highest level of the few ms before (a square lead rises
// in a millisecond or two, while the tail of the tone before it only decays).
std::vector<double> FindOnsets(const TWav& wav) {
  const int window = wav.rate / 1000;
  const std::size_t frame = static_cast<std::size_t>(window * wav.channels);
  std::vector<double> level;
  for (std::size_t at = 0; at + frame <= wav.samples.size(); at += frame) {
    double peak = 0;
    for (std::size_t i = 0; i < frame; ++i)
      peak = std::max(peak, std::abs(static_cast<double>(wav.samples[at + i])));
    level.push_back(peak);
  }
  if (level.empty()) return {};
  const double loudest = *std::max_element(level.begin(), level.end());
  std::vector<double> onsets;
  for (std::size_t i = 10; i < level.size(); ++i) {
    const double before = 1 + *std::max_element(&level[i - 10], &level[i - 2]);
    if (level[i] < loudest / 10 || level[i] < 3 * before) continue;
    // The rise began where the level last stood near the floor of the tail before.
    const double floor = *std::min_element(&level[i - 10], &level[i - 2]);
    std::size_t start = i;
    while (start > i - 8 && level[start - 1] > 1.3 * floor + 2) --start;
    onsets.push_back(static_cast<double>(start));
    i += 50;  // tones start at least 134 ms apart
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
  }
};

TEST_F(FluidSynthPlayback, SosSoundsOnScheduleWithinFiveMs) {
  TWavOutput out;
  PlayMorseDirect(*out.output, u"SOS", 18, 0, 77, 100, 80);
  out.output.reset();
  const TWav wav = ReadWav(out.path);
  ASSERT_GT(wav.rate, 0);
  const std::vector<double> onsets = FindOnsets(wav);
  const std::vector<double> expected = {0, 134, 268, 536, 804, 1072, 1474, 1608, 1742};
  ASSERT_EQ(onsets.size(), expected.size());
  for (std::size_t i = 0; i < onsets.size(); ++i)
    EXPECT_NEAR(onsets[i] - onsets[0], expected[i], 5.0) << "onset " << i;
  // The first tone sounds one audio buffer and a little after the play began.
  EXPECT_LT(onsets[0], 50.0);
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
  std::stop_source stop;
  steady_clock::time_point returned;
  std::jthread player([&] {
    PlayMorseDirect(*wav.output, u"OOO", 18, 0, 77, 100, 80, stop.get_token());
    returned = steady_clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // in the second dash
  const auto stopAt = steady_clock::now();
  stop.request_stop();
  player.join();
  EXPECT_LT((std::chrono::duration<double, std::milli>(returned - stopAt).count()), 100);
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
