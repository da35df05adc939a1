// Real MIDI: SOS played through the RtMidi backend into a JACK server with its
// dummy driver, received by a JACK client of the test, checked by message and
// by the time each one reached that client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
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

// What arrived, one message a line with its time from the first, for a failure's message.
std::string Describe(const std::vector<TJackEvent>& events) {
  std::ostringstream out;
  for (const TJackEvent& e : events) {
    out << "\n  +" << (e.usecs - events.front().usecs) / 1000.0 << " ms:";
    for (const uint8_t b : e.bytes) out << ' ' << std::hex << int{b} << std::dec;
  }
  return out.str();
}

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

  // Plays and judges: Play plays once and says what is wrong with what arrived
  // (empty when all is right). The JACK server runs without real-time rights on
  // a shared machine; in a cycle it misses (an xrun) JACK may drop a message or
  // hand it over late, whatever the sender does. So a wrong play is played
  // again, up to three plays, only when the server missed a cycle during it; a
  // wrong play in which it missed none fails at once.
  template <typename TPlay>
  void PlayJudged(TPlay Play) {
    for (int attempt = 1;; ++attempt) {
      const int xruns = recorder->Xruns();
      const std::string fault = Play();
      if (fault.empty()) {
        RecordProperty("attempts", attempt);
        return;
      }
      // Read after the events were waited for: JACK reports an xrun a moment after it.
      const int missed = recorder->Xruns() - xruns;
      if (missed == 0) {
        ADD_FAILURE() << fault << "\n(the server missed no cycle during this play)";
        return;
      }
      if (attempt == 3) {
        ADD_FAILURE() << fault << "\n(three plays were wrong; the server missed " << missed
                      << " cycles during the last one)";
        return;
      }
      std::cerr << "play " << attempt << " was wrong, the server missing " << missed
                << " cycles during it; played again: " << fault << '\n';
    }
  }

  static inline std::unique_ptr<test::TJackServer> server;
  static inline std::unique_ptr<test::TJackMidiRecorder> recorder;
};

TEST_F(JackPlayback, ListsTheRecorderPort) {
  const auto names = ListMidiOutputs();
  EXPECT_NE(std::find(names.begin(), names.end(), "zandrel-rec:in"), names.end());
}

// The messages always; their times within TOLERANCE_MS of the table.
TEST_F(JackPlayback, DefaultOutputPlaysSosOnSchedule) {
  const double sosMs[] = {0,    67,   134,  201,  268,  335,  536,  737,  804,
                          1005, 1072, 1273, 1474, 1541, 1608, 1675, 1742, 1809};
  PlayJudged([&]() -> std::string {
    const std::size_t mark = recorder->Events().size();
    PlayMorseDirect(u"SOS", 18, 0, 77, 100, 80);
    const auto events = EventsSince(mark, 19);
    if (events.size() != 19)
      return std::to_string(events.size()) + " messages of 19:" + Describe(events);
    std::ostringstream wrong;
    if (events[0].bytes != std::vector<uint8_t>{0xC0, 0x50})
      wrong << "\nmessage 0 is no program change 80";
    for (std::size_t i = 1; i < events.size(); ++i)
      if (events[i].bytes != (i % 2 == 1 ? std::vector<uint8_t>{0x90, 0x4D, 0x64}
                                         : std::vector<uint8_t>{0x80, 0x4D, 0x00}))
        wrong << "\nmessage " << i << " is not the note " << (i % 2 == 1 ? "on" : "off");
    double worst = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
      const double ms = static_cast<double>(events[i].usecs - events[1].usecs) / 1000.0;
      const double error = std::abs(ms - sosMs[i - 1]);
      worst = std::max(worst, error);
      if (error > TOLERANCE_MS)
        wrong << "\nmessage " << i << " at " << ms << " ms instead of " << sosMs[i - 1];
    }
    if (!wrong.str().empty()) return wrong.str() + Describe(events);
    RecordProperty("worst_error_us", static_cast<int>(worst * 1000));
    return {};
  });
}

TEST_F(JackPlayback, NamedPortIsChosen) {
  PlayJudged([&]() -> std::string {
    const std::size_t mark = recorder->Events().size();
    auto output = CreateDefaultMidiOutput(recorder->PortName());
    PlayMorseDirect(*output, u"E", 2400, 2, 60, 90, -1);
    const auto events = EventsSince(mark, 2);
    if (events.size() != 2)
      return std::to_string(events.size()) + " messages of 2:" + Describe(events);
    return {};
  });

  auto missing = CreateDefaultMidiOutput("no such port");
  EXPECT_FALSE(missing->Open());
}

TEST_F(JackPlayback, StopSendsTheNoteOffBeforeClosing) {
  PlayJudged([&]() -> std::string {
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
    // The program change and whole notes, the last one ended by its note off.
    if (events.size() < 3 || events.size() % 2 != 1 ||
        events.back().bytes != std::vector<uint8_t>{0x80, 0x4D, 0x00})
      return "not the program change and whole notes:" + Describe(events);
    return {};
  });
}

}  // namespace
}  // namespace zandrel
