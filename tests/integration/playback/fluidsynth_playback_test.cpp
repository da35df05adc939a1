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
#include <string>
#include <vector>

#include "playback/backends/fluidsynth_output.h"
#include "playback/player.h"

namespace zandrel {
namespace {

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

TEST(FluidSynthPlayback, SosSoundsOnScheduleWithinFiveMs) {
  if (FindSoundFont().empty()) GTEST_SKIP() << "no General MIDI soundfont (fluid-soundfont-gm)";
  const auto wavPath =
      std::filesystem::temp_directory_path() / ("zandrel-sos-" + std::to_string(getpid()) + ".wav");
  TFluidSynthOptions options;
  options.AudioDriver = "file";
  options.AudioFile = wavPath.string();
  auto output = CreateFluidSynthOutput(options);
  PlayMorseDirect(*output, u"SOS", 18, 0, 77, 100, 80);
  output.reset();
  const TWav wav = ReadWav(wavPath);
  if (!getenv("ZANDREL_KEEP_WAV")) std::filesystem::remove(wavPath);
  ASSERT_GT(wav.rate, 0);
  const std::vector<double> onsets = FindOnsets(wav);
  const std::vector<double> expected = {0, 134, 268, 536, 804, 1072, 1474, 1608, 1742};
  ASSERT_EQ(onsets.size(), expected.size());
  for (std::size_t i = 0; i < onsets.size(); ++i)
    EXPECT_NEAR(onsets[i] - onsets[0], expected[i], 5.0) << "onset " << i;
  // The first tone sounds one audio buffer and a little after the play began.
  EXPECT_LT(onsets[0], 50.0);
}

}  // namespace
}  // namespace zandrel
