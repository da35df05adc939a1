// The player against the recording sink. Times are checked loosely (a playback
// is real time, and this machine is shared): an event is never early, and late
// by no more than LATE_MS.
#include "playback/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "playback/backends/recording_output.h"

namespace zandrel {
namespace {

using std::chrono::steady_clock;
using TKind = TRecordedEvent::TKind;

constexpr double LATE_MS = 25.0;

constexpr uint32_t PC_80 = 0x000050C0;
constexpr uint32_t ON_77 = 0x00644D90;
constexpr uint32_t OFF_77 = 0x00004D80;

double MsBetween(steady_clock::time_point from, steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Plays with the window's values (18 WPM, channel 0, note 77, velocity 100,
// program 80) unless told otherwise.
std::vector<TRecordedEvent> Play(std::u16string_view text, int32_t wpm = 18, uint8_t channel = 0,
                                 int32_t program = 80) {
  TRecordingOutput out;
  PlayMorseDirect(out, text, wpm, channel, 77, 100, program);
  return out.Events();
}

std::vector<uint32_t> Sent(const std::vector<TRecordedEvent>& events) {
  std::vector<uint32_t> msgs;
  for (const TRecordedEvent& e : events)
    if (e.Kind == TKind::Send) msgs.push_back(e.Msg);
  return msgs;
}

// The messages of n notes of pitch 77 at velocity 100, after a program change 80.
std::vector<uint32_t> Notes(int n) {
  std::vector<uint32_t> msgs{PC_80};
  for (int i = 0; i < n; ++i) {
    msgs.push_back(ON_77);
    msgs.push_back(OFF_77);
  }
  return msgs;
}

// Checks each Send after the program change against its ideal time in ms from
// the program change, and the close against closeMs.
void ExpectSchedule(const std::vector<TRecordedEvent>& events, const std::vector<double>& sendMs,
                    double closeMs) {
  ASSERT_GE(events.size(), 3u);
  ASSERT_EQ(events.front().Kind, TKind::Open);
  ASSERT_EQ(events[1].Kind, TKind::Send);
  ASSERT_EQ(events[1].Msg, PC_80);
  const auto t0 = events[1].Time;
  ASSERT_EQ(events.size(), sendMs.size() + 3);
  for (std::size_t i = 0; i < sendMs.size(); ++i) {
    const double at = MsBetween(t0, events[i + 2].Time);
    EXPECT_GE(at, sendMs[i] - 0.5) << "message " << i;
    EXPECT_LE(at, sendMs[i] + LATE_MS) << "message " << i;
  }
  ASSERT_EQ(events.back().Kind, TKind::Close);
  const double closedAt = MsBetween(t0, events.back().Time);
  EXPECT_GE(closedAt, closeMs - 0.5);
  EXPECT_LE(closedAt, closeMs + LATE_MS);
}

// The SOS table at 18 WPM: dot 67 ms, dash 201, gaps 67, 201 and 469.
const std::vector<double> SOS_MS = {0,    67,   134,  201,  268,  335,  536,  737,  804,
                                    1005, 1072, 1273, 1474, 1541, 1608, 1675, 1742, 1809};

TEST(PlayMorseDirect, PlaysSosOnTheTableSchedule) {
  const auto events = Play(u"SOS");
  EXPECT_EQ(Sent(events), Notes(9));
  ExpectSchedule(events, SOS_MS, 2010);
}

TEST(PlayMorseDirect, SendsTheRealBytesOfEachMessage) {
  const auto events = Play(u"E");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].Bytes, (std::vector<uint8_t>{0xC0, 0x50}));
  EXPECT_EQ(events[2].Bytes, (std::vector<uint8_t>{0x90, 0x4D, 0x64}));
  EXPECT_EQ(events[3].Bytes, (std::vector<uint8_t>{0x80, 0x4D, 0x00}));
}

TEST(PlayMorseDirect, LowerCasePlaysAsUpperCase) {
  const auto events = Play(u"sos");
  EXPECT_EQ(Sent(events), Notes(9));
  ExpectSchedule(events, SOS_MS, 2010);
}

TEST(PlayMorseDirect, BlankTextOpensNothing) {
  for (const std::u16string_view text : {u"", u" ", u"   ", u"\t \n\r", u"\x01\x1F "}) {
    TRecordingOutput out;
    const auto before = steady_clock::now();
    PlayMorseDirect(out, text, 18, 0, 77, 100, 80);
    EXPECT_TRUE(out.Events().empty());
    EXPECT_LT(MsBetween(before, steady_clock::now()), LATE_MS);
  }
}

TEST(PlayMorseDirect, FailedOpenSendsNothingAndReturnsAtOnce) {
  TRecordingOutput out(/*CanOpen=*/false);
  const auto before = steady_clock::now();
  PlayMorseDirect(out, u"SOS", 18, 0, 77, 100, 80);
  EXPECT_TRUE(out.Events().empty());
  EXPECT_LT(MsBetween(before, steady_clock::now()), LATE_MS);
}

TEST(PlayMorseDirect, ProgramChangeIsMaskedOrLeftOut) {
  struct TCase {
    int32_t program;
    std::vector<uint32_t> first;  // the messages before the first note off
  };
  const TCase cases[] = {
      {-1, {ON_77}},
      {-2147483647 - 1, {ON_77}},
      {0, {0x000000C0, ON_77}},
      {127, {0x00007FC0, ON_77}},
      {200, {0x000048C0, ON_77}},  // 200 AND 0x7F = 72
      {128, {0x000000C0, ON_77}},
  };
  for (const TCase& c : cases) {
    auto sent = Sent(Play(u"E", 2400, 0, c.program));
    ASSERT_GE(sent.size(), c.first.size()) << c.program;
    sent.resize(c.first.size());
    EXPECT_EQ(sent, c.first) << "program " << c.program;
  }
}

TEST(PlayMorseDirect, ChannelKeepsItsLowNibble) {
  EXPECT_EQ(Sent(Play(u"E", 2400, 17)),
            (std::vector<uint32_t>{0x000050C1, 0x00644D91, 0x00004D81}));
  EXPECT_EQ(Sent(Play(u"E", 2400, 0x0F)),
            (std::vector<uint32_t>{0x000050CF, 0x00644D9F, 0x00004D8F}));
}

TEST(PlayMorseDirect, NoteAndVelocityGoOutUnmasked) {
  TRecordingOutput out;
  PlayMorseDirect(out, u"E", 2400, 0, 200, 255, -1);
  EXPECT_EQ(Sent(out.Events()), (std::vector<uint32_t>{0x00FFC890, 0x0000C880}));
}

TEST(DotMs, RoundsToNearestWithTiesToEven) {
  const std::pair<int32_t, int32_t> cases[] = {
      {18, 67},        {0, 1200},
      {-5, 1200},      {1, 1200},
      {32, 38},        {96, 12},
      {480, 2},        {800, 2},
      {1600, 1},       {2399, 1},
      {2400, 0},       {4800, 0},
      {2147483647, 0}, {-2147483647 - 1, 1200},
  };
  for (const auto& [wpm, ms] : cases) EXPECT_EQ(DotMs(wpm), ms) << "WPM " << wpm;
}

TEST(PlayMorseDirect, FastSpeedsSkipEveryWait) {
  for (const int32_t wpm : {2400, 10000, 2147483647}) {
    const auto before = steady_clock::now();
    const auto events = Play(u"SOS SOS", wpm);
    EXPECT_EQ(Sent(events), Notes(18)) << wpm;
    EXPECT_LT(MsBetween(before, steady_clock::now()), LATE_MS);
  }
}

TEST(PlayMorseDirect, LeadingSpaceWaitsAWordGap) {
  std::vector<double> ms;
  for (const double t : SOS_MS) ms.push_back(t + 469);
  ExpectSchedule(Play(u" SOS"), ms, 2010 + 469);
}

TEST(PlayMorseDirect, TrailingSpaceWaitsBeforeClosing) {
  ExpectSchedule(Play(u"SOS "), SOS_MS, 2010 + 268);
}

TEST(PlayMorseDirect, UnmappedCharacterIsAWordGap) {
  // E, number sign, E: 67 of tone, 201 + 268 of silence, then the second E.
  ExpectSchedule(Play(u"E#E"), {0, 67, 536, 603}, 804);
  // Lower-case Cyrillic is not upper-cased: only a full word gap.
  ExpectSchedule(Play(u"\u044F E"), {469 + 469, 469 + 469 + 67}, 469 + 469 + 268);
}

// A late wake-up delays only its own event: the rest stays on the ideal schedule
// instead of shifting by the delay, as relative waits would.
TEST(PlayMorseDirect, LateEventDoesNotShiftTheRest) {
  TRecordingOutput out;
  bool first = true;
  out.SetOnSend([&](uint32_t msg) {
    if (msg == ON_77 && first) {
      first = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow device
    }
  });
  PlayMorseDirect(out, u"SOS", 18, 0, 77, 100, 80);
  std::vector<double> ms = SOS_MS;
  const auto events = out.Events();
  // The first note off comes late (it waited for the slow send); all else is on time.
  const double firstOff = MsBetween(events[1].Time, events[3].Time);
  EXPECT_GE(firstOff, 100);
  ms[1] = firstOff;
  ExpectSchedule(events, ms, 2010);
}

TEST(PlayMorseDirect, StopDuringAToneSendsItsNoteOffAndCloses) {
  TRecordingOutput out;
  std::stop_source stop;
  std::jthread player(
      [&] { PlayMorseDirect(out, u"SOS SOS", 18, 0, 77, 100, 80, stop.get_token()); });
  // Wait for the fourth note on (the first dash of O), then stop in the middle of it.
  while (Sent(out.Events()).size() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopAt = steady_clock::now();
  stop.request_stop();
  player.join();
  const auto events = out.Events();
  ASSERT_EQ(events.back().Kind, TKind::Close);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(Sent(events), Notes(4));
  EXPECT_LT(MsBetween(stopAt, events.back().Time), 100);
  EXPECT_LT(MsBetween(stopAt, events[events.size() - 2].Time), 100);
}

TEST(PlayMorseDirect, StopDuringASilenceSendsNothingMore) {
  TRecordingOutput out;
  std::stop_source stop;
  // Stop as soon as the first note off has gone out: in the wait that follows it.
  out.SetOnSend([&](uint32_t msg) {
    if (msg == OFF_77) stop.request_stop();
  });
  PlayMorseDirect(out, u"SOS", 18, 0, 77, 100, 80, stop.get_token());
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), Notes(1));
  ASSERT_EQ(events.back().Kind, TKind::Close);
  EXPECT_LT(MsBetween(events[3].Time, events.back().Time), LATE_MS);
}

TEST(PlayMorseDirect, StopBeforeStartPlaysNoNote) {
  TRecordingOutput out;
  std::stop_source stop;
  stop.request_stop();
  PlayMorseDirect(out, u"SOS", 18, 0, 77, 100, 80, stop.get_token());
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), (std::vector<uint32_t>{PC_80}));
  EXPECT_EQ(events.back().Kind, TKind::Close);
}

TEST(UnpackShortMsg, GivesTheBytesOnTheWire) {
  struct TCase {
    uint32_t msg;
    std::vector<uint8_t> bytes;
  };
  const TCase cases[] = {
      {0x000050C0, {0xC0, 0x50}},
      {0x00644D90, {0x90, 0x4D, 0x64}},
      {0x00004D80, {0x80, 0x4D, 0x00}},
      {0x000030D5, {0xD5, 0x30}},
      {0x00007FB0, {0xB0, 0x7F, 0x00}},
      {0x00000000, {}},
      {0x0000007F, {}},
      {0x000000F8, {0xF8}},
  };
  for (const TCase& c : cases) {
    uint8_t bytes[3];
    const int n = UnpackShortMsg(c.msg, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), c.bytes) << std::hex << c.msg;
  }
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

TMorseSound SoundAt(int32_t wpm, int32_t farnsworth, bool extended = false) {
  TMorseSound s = PlaySound(77);
  s.WPM = wpm;
  s.FarnsworthWPM = farnsworth;
  s.Extended = extended;
  return s;
}

// c 20, s 10: dot 60 ms, the character gap 653.68 ms rounded to 654 and the
// word gap 1525.26 ms to 1525, each once from its exact length.
TEST(PlayMorseText, FarnsworthStretchesOnlyTheGaps) {
  TRecordingOutput out;
  PlayMorseText(out, u"EE E", SoundAt(20, 10));
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), Notes(3));
  ExpectSchedule(events, {0, 60, 714, 774, 2299, 2359}, 3013);
}

TEST(PlayMorseText, AtTheCharacterSpeedItIsTheWindowsPlayback) {
  TRecordingOutput out;
  PlayMorseText(out, u"SOS", SoundAt(18, 18));
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), Notes(9));
  ExpectSchedule(events, SOS_MS, 2010);
}

TEST(PlayMorseText, ProsignIsOneSignAndEchoTellsEachAsItStarts) {
  TRecordingOutput out;
  std::vector<std::u16string> told;
  std::vector<std::size_t> sentBefore;  // messages already sent when told
  PlayMorseText(out, u"E <ar>\u00e9", SoundAt(60, 0, true), {}, [&](std::u16string_view sign) {
    told.emplace_back(sign);
    sentBefore.push_back(out.Messages().size());
  });
  // E, then .-.-. with one-dot gaps, then é (..-..).
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), Notes(1 + 5 + 5));
  EXPECT_EQ(told, (std::vector<std::u16string>{u"E", u" ", u"<ar>", u"\u00e9"}));
  // Each sign is told just before its first note on: after the program change
  // and the notes before it.
  EXPECT_EQ(sentBefore, (std::vector<std::size_t>{1, 3, 3, 13}));
  // At 60 WPM (dot 20 ms): <ar> starts a word gap (140 ms) after E's tone and
  // é a character gap (60 ms) after <ar>'s last tone.
  const auto t0 = events[1].Time;
  EXPECT_GE(MsBetween(t0, events[4].Time), 160 - 0.5);
  EXPECT_GE(MsBetween(t0, events[14].Time), 160 + 3 * 20 + 2 * 60 + 4 * 20 + 60 - 0.5);
}

}  // namespace
}  // namespace zandrel
