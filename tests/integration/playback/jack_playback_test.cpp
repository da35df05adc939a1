// Real MIDI: SOS played through the RtMidi backend into a JACK server with its
// dummy driver, received by a JACK client of the test, checked by message and
// by time on the server's own frame clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stop_token>
#include <thread>

#include "jack_fixture.h"
#include "playback/midi_output.h"
#include "playback/player.h"

namespace zandrel {
namespace {

using test::TJackEvent;

// 64 frames at 48 kHz: a period is 1.3 ms, RtMidi's granularity over JACK.
constexpr int RATE = 48000;
constexpr int PERIOD = 64;
// A message is delivered in the period after it is sent; the machine is shared.
// Under a sanitizer (ThreadSanitizer slows the code 5 to 15 times) the player
// and RtMidi wake later.
#ifdef ZANDREL_SANITIZED
constexpr double TOLERANCE_MS = 40.0;
#else
constexpr double TOLERANCE_MS = 10.0;
#endif

class JackPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<test::TJackServer>(RATE, PERIOD);
    recorder = std::make_unique<test::TJackMidiRecorder>("zandrel-rec");
  }
  static void TearDownTestSuite() {
    CloseKeptMidiOutputs();  // before the server goes
    recorder.reset();
    server.reset();
  }

  // The events received since the mark, once Expected have arrived (or 5 s
  // have passed), and after a moment more for any unexpected one.
  static std::vector<TJackEvent> EventsSince(std::size_t mark, std::size_t Expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (recorder->Events().size() < mark + Expected && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto all = recorder->Events();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }

  static inline std::unique_ptr<test::TJackServer> server;
  static inline std::unique_ptr<test::TJackMidiRecorder> recorder;
};

TEST_F(JackPlayback, ListsTheRecorderPort) {
  const auto names = ListMidiOutputs();
  EXPECT_NE(std::find(names.begin(), names.end(), "zandrel-rec:in"), names.end());
}

// The messages always; their times within TOLERANCE_MS of the table. The JACK
// server runs without real-time rights on a shared machine, so a play in which
// one of its cycles came late (an xrun, in which JACK may drop a message, or a
// time beyond the tolerance) is played again, up to three times.
TEST_F(JackPlayback, DefaultOutputPlaysSosOnSchedule) {
  const double sosMs[] = {0,    67,   134,  201,  268,  335,  536,  737,  804,
                          1005, 1072, 1273, 1474, 1541, 1608, 1675, 1742, 1809};
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::size_t mark = recorder->Events().size();
    const int xruns = recorder->Xruns();
    PlayMorseDirect(u"SOS", 18, 0, 77, 100, 80);
    const auto events = EventsSince(mark, 19);
    if (recorder->Xruns() != xruns && attempt < 3) continue;  // JACK may have dropped one
    ASSERT_EQ(events.size(), 19u);
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0xC0, 0x50}));
    for (std::size_t i = 1; i < events.size(); ++i)
      EXPECT_EQ(events[i].bytes, (i % 2 == 1 ? std::vector<uint8_t>{0x90, 0x4D, 0x64}
                                             : std::vector<uint8_t>{0x80, 0x4D, 0x00}))
          << "message " << i;
    std::vector<double> ms;
    double worst = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
      ms.push_back(static_cast<double>(events[i].usecs - events[1].usecs) / 1000.0);
      worst = std::max(worst, std::abs(ms.back() - sosMs[i - 1]));
    }
    if (worst > TOLERANCE_MS && attempt < 3) continue;
    for (std::size_t i = 0; i < ms.size(); ++i)
      EXPECT_NEAR(ms[i], sosMs[i], TOLERANCE_MS) << "message " << i + 1;
    RecordProperty("worst_error_us", static_cast<int>(worst * 1000));
    RecordProperty("attempts", attempt);
    return;
  }
}

TEST_F(JackPlayback, NamedPortIsChosen) {
  const std::size_t mark = recorder->Events().size();
  auto output = CreateDefaultMidiOutput(recorder->PortName());
  PlayMorseDirect(*output, u"E", 2400, 2, 60, 90, -1);
  EXPECT_EQ(EventsSince(mark, 2).size(), 2u);

  auto missing = CreateDefaultMidiOutput("no such port");
  EXPECT_FALSE(missing->Open());
}

TEST_F(JackPlayback, StopSendsTheNoteOffBeforeClosing) {
  const std::size_t mark = recorder->Events().size();
  std::stop_source stop;
  std::jthread player([&] {
    auto output = CreateDefaultMidiOutput(recorder->PortName());
    PlayMorseDirect(*output, u"OOO", 18, 0, 77, 100, 80, stop.get_token());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the second dash
  stop.request_stop();
  player.join();
  const auto events = EventsSince(mark, 3);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().bytes, (std::vector<uint8_t>{0x80, 0x4D, 0x00}));
  EXPECT_EQ(events.size() % 2, 1u);  // the program change and whole notes
}

}  // namespace
}  // namespace zandrel
