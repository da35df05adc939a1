// Timing of live playback (a benchmark, not a test):
//   1. over 60 s of text into the recording sink, the largest onset error
//      against the ideal schedule and the drift at the end, for the player
//      (deadlines on the steady clock) beside the same text timed by relative
//      waits, each wait starting when the previous step ended;
//   2. click to first note on through system MIDI (RtMidi into a JACK server
//      with the dummy driver, started here);
//   3. click to first sound of the embedded synthesizer, soundfont loaded
//      (rendered in real time by FluidSynth's file driver).
// Usage: zandrel-bench-playback [seconds of text, default 60] [plays, default 20]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"
#include "morse/morse_map.h"
#include "morse/text_walk.h"
#include "playback/backends/fluidsynth_output.h"
#include "playback/backends/recording_output.h"
#include "playback/player.h"

using namespace zandrel;
using std::chrono::steady_clock;

namespace {

double Ms(steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The ideal time in ms of every message after the program change, and the end.
struct TIdeal {
  std::vector<double> sends;
  double end = 0;
  void Tone(int32_t units) {
    sends.push_back(end);
    end += units * dotMs;
    sends.push_back(end);
  }
  void Silence(int32_t units) { end += units * dotMs; }
  double dotMs = 0;
};

// The player as first written: every wait a relative sleep from the end of the
// step before it, so that each late wake-up and each send adds up.
struct TRelativeListener {
  TMidiOutput& out;
  int32_t dotMs;
  void Tone(int32_t units) {
    MidiShortMsg(out, 0x90, 77, 100);
    SleepMs(units * dotMs);
    MidiShortMsg(out, 0x80, 77, 0);
  }
  void Silence(int32_t units) { SleepMs(units * dotMs); }
};

void PlayRelative(TMidiOutput& out, std::u16string_view text) {
  if (!out.Open()) return;
  auto morse = BuildMorseMap();
  MidiShortMsg(out, 0xC0, 80, 0);
  TRelativeListener listener{out, DotMs(18)};
  TTextWalk(*morse).Walk(text, listener);
  out.Close();
}

struct TScheduleResult {
  double worstOnsetMs = 0;
  double endDriftMs = 0;  // median onset error of the last ten notes: the rhythm's drift
  double closeErrorMs = 0;  // the close against the ideal end (one wake-up, like any onset)
  std::size_t notes = 0;
};

TScheduleResult Compare(const TRecordingOutput& out, const TIdeal& ideal) {
  const auto events = out.Events();
  TScheduleResult r;
  // events: Open, program change, sends..., Close
  const auto t0 = events[1].Time;
  std::vector<double> errors;
  for (std::size_t i = 0; i < ideal.sends.size(); i += 2) {
    const double err = Ms(events[i + 2].Time - t0) - ideal.sends[i];
    r.worstOnsetMs = std::max(r.worstOnsetMs, std::abs(err));
    errors.push_back(err);
    ++r.notes;
  }
  // A single late wake-up is an onset error; drift is what the whole schedule
  // has slipped by the end, so take the median of the last notes.
  std::vector<double> last(errors.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(10, errors.size())),
                           errors.end());
  std::sort(last.begin(), last.end());
  r.endDriftMs = last.empty() ? 0 : last[last.size() / 2];
  r.closeErrorMs = Ms(events.back().Time - t0) - ideal.end;
  return r;
}

void ScheduleBench(double seconds) {
  // PARIS and a space: 50 dot units, 3.35 s at 18 WPM.
  std::u16string text;
  const double wordMs = 50 * DotMs(18);
  while (static_cast<double>(text.size() / 6) * wordMs < seconds * 1000) text += u"PARIS ";
  TIdeal ideal;
  ideal.dotMs = DotMs(18);
  auto morse = BuildMorseMap();
  TTextWalk(*morse).Walk(text, ideal);
  std::printf("schedule: %zu words, %.1f s of text at 18 WPM, both players at once\n",
              text.size() / 6, ideal.end / 1000);

  TRecordingOutput deadline;
  TRecordingOutput relative;
  std::thread a([&] { PlayMorseDirect(deadline, text, 18, 0, 77, 100, 80); });
  std::thread b([&] { PlayRelative(relative, text); });
  a.join();
  b.join();
  const TScheduleResult d = Compare(deadline, ideal);
  const TScheduleResult r = Compare(relative, ideal);
  std::printf(
      "  deadlines (player):  %zu notes, largest onset error %.3f ms, end drift %+.3f ms, "
      "close %+.3f ms\n",
      d.notes, d.worstOnsetMs, d.endDriftMs, d.closeErrorMs);
  std::printf(
      "  relative waits:      %zu notes, largest onset error %.3f ms, end drift %+.3f ms, "
      "close %+.3f ms\n",
      r.notes, r.worstOnsetMs, r.endDriftMs, r.closeErrorMs);
}

void Summary(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %s: median %.2f ms, max %.2f ms, min %.2f ms (%zu plays)\n", what, v[v.size() / 2],
              v.back(), v.front(), v.size());
}

void JackBench(int plays) {
  std::vector<double> latencies;
  try {
    test::TJackServer server(48000, 64);
    test::TJackMidiRecorder recorder("zandrel-bench");
    for (int i = 0; i < plays; ++i) {
      const std::size_t mark = recorder.Events().size();
      const auto click = steady_clock::now();
      // A new thread, as the window's task pool would run the play.
      std::thread([] { PlayMorseDirect(u"E", 18, 0, 77, 100, 80); }).join();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto events = recorder.Events();
      for (std::size_t k = mark; k < events.size(); ++k)
        if (events[k].bytes.size() == 3 && events[k].bytes[0] == 0x90) {
          const double clickUs =
              std::chrono::duration<double, std::micro>(click.time_since_epoch()).count();
          latencies.push_back((static_cast<double>(events[k].usecs) - clickUs) / 1000.0);
          break;
        }
    }
    CloseKeptMidiOutputs();  // before the server goes
  } catch (const std::exception& e) {
    std::printf("system MIDI (JACK): skipped: %s\n", e.what());
    return;
  }
  std::printf("system MIDI (RtMidi into JACK, dummy driver, 64 frames at 48 kHz):\n");
  if (latencies.empty()) {
    std::printf("  no note on arrived\n");
    return;
  }
  Summary("click to first note on", latencies);
}

// Wraps an output to note when its Open returned.
class TTimedOpen final : public TMidiOutput {
 public:
  explicit TTimedOpen(std::unique_ptr<TMidiOutput> Inner) : FInner(std::move(Inner)) {}
  bool Open() override {
    const bool ok = FInner->Open();
    opened = steady_clock::now();
    return ok;
  }
  void Send(std::span<const uint8_t> Msg) noexcept override { FInner->Send(Msg); }
  void Close() noexcept override { FInner->Close(); }
  steady_clock::time_point opened;

 private:
  std::unique_ptr<TMidiOutput> FInner;
};

// Index of the first 16-bit sample louder than threshold in a WAV file's data, or -1.
long FirstLoudFrame(const std::filesystem::path& path, int& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int channels = 2;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    uint32_t size;
    std::memcpy(&size, &b[at + 4], 4);
    if (std::memcmp(&b[at], "fmt ", 4) == 0) {
      uint16_t ch;
      std::memcpy(&ch, &b[at + 10], 2);
      channels = ch;
      uint32_t r;
      std::memcpy(&r, &b[at + 12], 4);
      rate = static_cast<int>(r);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, &b[at + 8 + 2 * i], 2);
        if (std::abs(s) > 300) return static_cast<long>(i / static_cast<std::size_t>(channels));
      }
      return -1;
    }
    at += 8 + size + (size & 1);
  }
  return -1;
}

void FluidSynthBench(int plays) {
  if (!PreloadFluidSynth()) {
    std::printf("embedded synthesizer: skipped: no soundfont\n");
    return;
  }
  std::vector<double> firstSound, openMs;
  const auto wav = std::filesystem::temp_directory_path() /
                   ("zandrel-bench-" + std::to_string(getpid()) + ".wav");
  TFluidSynthOptions options;
  options.AudioDriver = "file";
  options.AudioFile = wav.string();
  for (int i = 0; i < plays; ++i) {
    TTimedOpen output(CreateFluidSynthOutput(options));
    const auto click = steady_clock::now();
    std::thread([&] { PlayMorseDirect(output, u"E", 18, 0, 77, 100, 80); }).join();
    int rate = 44100;
    const long frame = FirstLoudFrame(wav, rate);
    if (frame < 0) continue;
    // The file driver starts rendering as Open creates it, then at real-time pace.
    openMs.push_back(Ms(output.opened - click));
    firstSound.push_back(Ms(output.opened - click) + 1000.0 * static_cast<double>(frame) / rate);
  }
  std::filesystem::remove(wav);
  std::printf("embedded synthesizer (soundfont loaded, file driver, %d-frame buffers):\n",
              options.PeriodSize);
  if (firstSound.empty()) {
    std::printf("  no sound found\n");
    return;
  }
  Summary("click to output open  ", openMs);
  Summary("click to first sound  ", firstSound);
  std::printf("  (a sound card adds its buffer: %d x %d frames = %.1f ms at 44.1 kHz)\n",
              options.Periods, options.PeriodSize,
              1000.0 * options.Periods * options.PeriodSize / 44100);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const int plays = argc > 2 ? std::atoi(argv[2]) : 20;
  ScheduleBench(seconds);
  JackBench(plays);
  FluidSynthBench(plays);
  return 0;
}
