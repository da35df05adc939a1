// The player against the recording sink. The schedule runs on a virtual clock,
// so every message's time is checked exactly; two tests run on the real clock
// (the schedule as heard, and a stop from another thread), loosely, as this
// machine is shared: an event is never early and late by no more than LATE_MS.
#include "playback/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "morse/grid.h"
#include "playback/backends/recording_output.h"
#include "virtual_clock.h"

namespace zandrel {
namespace {

using std::chrono::steady_clock;
using TKind = TRecordedEvent::TKind;
using TBytes = std::vector<uint8_t>;

constexpr double LATE_MS = 25.0;

const TBytes PC_80{0xC0, 0x50};
const TBytes ON_77{0x90, 0x4D, 0x64};
const TBytes OFF_77{0x80, 0x4D, 0x00};

double MsBetween(steady_clock::time_point from, steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TMorseSound Sound(int32_t wpm = 18, uint8_t channel = 0, int32_t program = 80) {
  TMorseSound s = PlaySound(77);
  s.WPM = wpm;
  s.MidiChannel = channel;
  s.ProgramChange = program;
  return s;
}

// Plays on a virtual clock with the window's sound unless told otherwise.
std::vector<TRecordedEvent> Play(std::u16string_view text, const TMorseSound& sound = Sound()) {
  TVirtualClock clock;
  TRecordingOutput out(true, clock);
  PlayMorseDirect(out, text, sound, {}, clock);
  return out.Events();
}

std::vector<TBytes> Sent(const std::vector<TRecordedEvent>& events) {
  std::vector<TBytes> msgs;
  for (const TRecordedEvent& e : events)
    if (e.Kind == TKind::Send) msgs.push_back(e.Bytes);
  return msgs;
}

// The messages of n notes of pitch 77 at velocity 100, after a program change 80.
std::vector<TBytes> Notes(int n) {
  std::vector<TBytes> msgs{PC_80};
  for (int i = 0; i < n; ++i) {
    msgs.push_back(ON_77);
    msgs.push_back(OFF_77);
  }
  return msgs;
}

// Checks, on the virtual clock: open and the program change at 0, then each
// Send after it at exactly sendMs[i], the close at closeMs.
void ExpectExactSchedule(const std::vector<TRecordedEvent>& events,
                         const std::vector<double>& sendMs, double closeMs) {
  ASSERT_EQ(events.size(), sendMs.size() + 3);
  ASSERT_EQ(events.front().Kind, TKind::Open);
  EXPECT_EQ(TVirtualClock::Ms(events.front().Time), 0);
  ASSERT_EQ(events[1].Bytes, PC_80);
  EXPECT_EQ(TVirtualClock::Ms(events[1].Time), 0);
  for (std::size_t i = 0; i < sendMs.size(); ++i) {
    EXPECT_EQ(events[i + 2].Kind, TKind::Send);
    EXPECT_EQ(TVirtualClock::Ms(events[i + 2].Time), sendMs[i]) << "message " << i;
  }
  ASSERT_EQ(events.back().Kind, TKind::Close);
  EXPECT_EQ(TVirtualClock::Ms(events.back().Time), closeMs);
}

// The SOS table at 18 WPM: dot 67 ms, dash 201, gaps 67, 201 and 469.
const std::vector<double> SOS_MS = {0,    67,   134,  201,  268,  335,  536,  737,  804,
                                    1005, 1072, 1273, 1474, 1541, 1608, 1675, 1742, 1809};

TEST(PlayMorseDirect, PlaysSosOnTheTableScheduleToTheMillisecond) {
  for (const std::u16string_view text : {u"SOS", u"sos"}) {
    const auto events = Play(text);
    EXPECT_EQ(Sent(events), Notes(9));
    ExpectExactSchedule(events, SOS_MS, 2010);
  }
}

TEST(PlayMorseDirect, GapsAtTheEdgesAndUnmappedCharactersAreWordGaps) {
  std::vector<double> shifted;
  for (const double t : SOS_MS) shifted.push_back(t + 469);
  struct TCase {
    std::u16string_view text;
    std::vector<double> sendMs;
    double closeMs;
  };
  const TCase cases[] = {
      {u" SOS", shifted, 2010 + 469},     // a leading space waits a word gap
      {u"SOS ", SOS_MS, 2010 + 268},      // a trailing one before the close
      {u"E#E", {0, 67, 536, 603}, 804},   // 67 of tone, 201 + 268 of silence
      // Lower-case Cyrillic is not upper-cased: only a full word gap.
      {u"\u044F E", {469 + 469, 469 + 469 + 67}, 469 + 469 + 268},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    ExpectExactSchedule(Play(c.text), c.sendMs, c.closeMs);
  }
}

TEST(PlayMorseDirect, SendsTheRealBytesOfEachMessage) {
  const auto events = Play(u"E");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].Bytes, (TBytes{0xC0, 0x50}));
  EXPECT_EQ(events[2].Bytes, (TBytes{0x90, 0x4D, 0x64}));
  EXPECT_EQ(events[3].Bytes, (TBytes{0x80, 0x4D, 0x00}));
}

TEST(PlayMorseDirect, BlankTextOpensNothingAndNeverWaits) {
  for (const std::u16string_view text : {u"", u" ", u"   ", u"\t \n\r", u"\x01\x1F "}) {
    TVirtualClock clock;
    TRecordingOutput out(true, clock);
    PlayMorseDirect(out, text, Sound(), {}, clock);
    EXPECT_TRUE(out.Events().empty());
    EXPECT_EQ(clock.Waits(), 0);
  }
}

TEST(PlayMorseDirect, FailedOpenSendsNothingAndNeverWaits) {
  TVirtualClock clock;
  TRecordingOutput out(/*CanOpen=*/false, clock);
  PlayMorseDirect(out, u"SOS", Sound(), {}, clock);
  EXPECT_TRUE(out.Events().empty());
  EXPECT_EQ(clock.Waits(), 0);
}

TEST(PlayMorseDirect, ProgramChangeIsMaskedOrLeftOut) {
  struct TCase {
    int32_t program;
    std::vector<TBytes> first;  // the messages before the first note off
  };
  const TCase cases[] = {
      {-1, {ON_77}},
      {-2147483647 - 1, {ON_77}},
      {0, {{0xC0, 0x00}, ON_77}},
      {127, {{0xC0, 0x7F}, ON_77}},
      {200, {{0xC0, 0x48}, ON_77}},  // 200 AND 0x7F = 72
      {128, {{0xC0, 0x00}, ON_77}},
  };
  for (const TCase& c : cases) {
    auto sent = Sent(Play(u"E", Sound(2400, 0, c.program)));
    ASSERT_GE(sent.size(), c.first.size()) << c.program;
    sent.resize(c.first.size());
    EXPECT_EQ(sent, c.first) << "program " << c.program;
  }
}

TEST(PlayMorseDirect, ChannelKeepsItsLowNibbleNoteAndVelocityGoOutUnmasked) {
  EXPECT_EQ(Sent(Play(u"E", Sound(2400, 17))),
            (std::vector<TBytes>{{0xC1, 0x50}, {0x91, 0x4D, 0x64}, {0x81, 0x4D, 0x00}}));
  EXPECT_EQ(Sent(Play(u"E", Sound(2400, 0x0F))),
            (std::vector<TBytes>{{0xCF, 0x50}, {0x9F, 0x4D, 0x64}, {0x8F, 0x4D, 0x00}}));
  TMorseSound odd = Sound(2400, 0, -1);
  odd.NoteNumber = 200;
  odd.Velocity = 255;
  EXPECT_EQ(Sent(Play(u"E", odd)), (std::vector<TBytes>{{0x90, 0xC8, 0xFF}, {0x80, 0xC8, 0x00}}));
}

TEST(PlayMorseDirect, PositionalFormPlaysTheSameAsTheSound) {
  TRecordingOutput out;
  PlayMorseDirect(out, u"E", 2400, 3, 60, 90, 5);
  EXPECT_EQ(Sent(out.Events()),
            (std::vector<TBytes>{{0xC3, 0x05}, {0x93, 0x3C, 0x5A}, {0x83, 0x3C, 0x00}}));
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

TEST(PlayMorseDirect, FastSpeedsSendEverythingAtTheStart) {
  for (const int32_t wpm : {2400, 10000, 2147483647}) {
    const auto events = Play(u"SOS SOS", Sound(wpm));
    EXPECT_EQ(Sent(events), Notes(18)) << wpm;
    for (const TRecordedEvent& e : events) EXPECT_EQ(TVirtualClock::Ms(e.Time), 0) << wpm;
  }
}

// The ideal times of "PARIS " played k times at 18 WPM, from the rules alone:
// dot 1 unit, dash 3, 1 between symbols, 3 between characters, 7 between
// words; the word with its gap is 50 units (3350 ms).
std::vector<double> ParisSchedule(int k) {
  const char* const codes[] = {".--.", ".-", ".-.", "..", "..."};
  std::vector<double> ms;
  int64_t units = 0;
  for (int word = 0; word < k; ++word) {
    for (const char* code : codes) {
      for (const char* sym = code; *sym != '\0'; ++sym) {
        ms.push_back(static_cast<double>(units * 67));
        units += *sym == '.' ? 1 : 3;
        ms.push_back(static_cast<double>(units * 67));
        units += 1;
      }
      units += 2;
    }
    units += 4;
  }
  ms.push_back(static_cast<double>(units * 67));  // the close
  return ms;
}

// A late wake-up delays only its own event: the next stays on the ideal
// schedule instead of shifting by the delay, as relative waits would.
TEST(PlayMorseDirect, LateWakeUpDelaysOnlyItsOwnEvent) {
  TVirtualClock clock;
  clock.Late = [](double deadline) {
    // The end of O's first dash, late by less than the gap after it.
    return std::chrono::milliseconds(deadline == 737 ? 50 : 0);
  };
  TRecordingOutput out(true, clock);
  PlayMorseDirect(out, u"SOS", Sound(), {}, clock);
  std::vector<double> ms = SOS_MS;
  ms[7] = 737 + 50;  // the note off it ended; the note on after it (804) keeps its time
  ExpectExactSchedule(out.Events(), ms, 2010);
}

// Ten minutes of text, every wake-up a little late (up to 49 ms, less than a
// dot): every message comes at its ideal time plus only the lateness of the
// wake-up just before it. Nothing adds up over the text.
TEST(PlayMorseDirect, TenMinutesOfTextDoNotDrift) {
  const int words = 180;  // 180 x 3350 ms = 10 min 3 s
  std::u16string text;
  for (int i = 0; i < words; ++i) text += u"PARIS ";
  const std::vector<double> ideal = ParisSchedule(words);

  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "late wake-ups" : "on time");
    TVirtualClock clock;
    if (late)
      clock.Late = [n = 0](double) mutable { return std::chrono::milliseconds((n++ * 13) % 50); };
    TRecordingOutput out(true, clock);
    PlayMorseDirect(out, text, Sound(), {}, clock);
    const auto events = out.Events();
    ASSERT_EQ(events.size(), ideal.size() + 2);  // open, program change, notes, close
    EXPECT_EQ(Sent(events), Notes(words * 14));
    int wrong = 0;
    for (std::size_t i = 0; i < ideal.size(); ++i) {
      const double at = TVirtualClock::Ms(events[i + 2].Time);
      if (at != ideal[i] + clock.LatenessAt(ideal[i]) && ++wrong <= 5)
        ADD_FAILURE() << "event " << i << " at " << at << " ms, ideal " << ideal[i];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(ideal.back(), 600000);
  }
}

TEST(PlayMorseDirect, StopEndsTheSoundingNoteAtOnceAndCloses) {
  struct TCase {
    const char* when;
    double stopMs;
    int notes;  // whole notes sent, the last one cut by the stop when inside a tone
  };
  const TCase cases[] = {
      {"inside O's first dash", 600, 4},
      {"in the gap after the first dot", 100, 1},
      {"at the very start of the second dot's gap", 201, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    TVirtualClock clock;
    TRecordingOutput out(true, clock);
    std::stop_source stop;
    clock.StopAt(c.stopMs, stop);
    PlayMorseDirect(out, u"SOS SOS", Sound(), stop.get_token(), clock);
    const auto events = out.Events();
    EXPECT_EQ(Sent(events), Notes(c.notes));
    ASSERT_EQ(events.back().Kind, TKind::Close);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(TVirtualClock::Ms(events.back().Time), c.stopMs);
    // The last message is the note off, sent at the stop when it cut a tone.
    EXPECT_EQ(events[events.size() - 2].Bytes, OFF_77);
    EXPECT_LE(TVirtualClock::Ms(events[events.size() - 2].Time), c.stopMs);
  }
}

TEST(PlayMorseDirect, StopBeforeStartPlaysNoNote) {
  TVirtualClock clock;
  TRecordingOutput out(true, clock);
  std::stop_source stop;
  stop.request_stop();
  PlayMorseDirect(out, u"SOS", Sound(), stop.get_token(), clock);
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), (std::vector<TBytes>{PC_80}));
  EXPECT_EQ(events.back().Kind, TKind::Close);
}

// A source that gives its text in small pieces and may fail after a while.
class TPiecesSource final : public TTextSource {
 public:
  TPiecesSource(std::u16string text, std::size_t piece, std::size_t failAfter = SIZE_MAX)
      : FText(std::move(text)), FPiece(piece), FFailAfter(failAfter) {}
  void Rewind() override { throw std::logic_error("the player reads a source once"); }
  std::size_t Read(char16_t* buf, std::size_t cap) override {
    if (FPos >= FFailAfter) throw std::runtime_error("cannot read the text");
    const std::size_t n = std::min({cap, FPiece, FText.size() - FPos});
    std::copy_n(FText.data() + FPos, n, buf);
    FPos += n;
    return n;
  }

 private:
  std::u16string FText;
  std::size_t FPiece;
  std::size_t FFailAfter;
  std::size_t FPos = 0;
};

TEST(PlayMorseDirect, TextSourcePlaysAsTheWholeTextAndIsReadOnce) {
  // Blanks ahead of the first sign span many pieces; they are played all the same.
  const std::u16string text = std::u16string(3000, u' ') + u"SOS SOS";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
    TVirtualClock clock;
    TRecordingOutput out(true, clock);
    TPiecesSource source(text, piece);
    PlayMorseDirect(out, source, Sound(), {}, clock);
    const auto whole = Play(text);
    const auto pieces = out.Events();
    ASSERT_EQ(pieces.size(), whole.size()) << piece;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieces[i].Bytes, whole[i].Bytes) << piece;
      EXPECT_EQ(pieces[i].Time, whole[i].Time) << piece;
    }
  }
  TVirtualClock clock;
  TRecordingOutput out(true, clock);
  TPiecesSource blank(std::u16string(5000, u' '), 100);
  PlayMorseDirect(out, blank, Sound(), {}, clock);
  EXPECT_TRUE(out.Events().empty());
}

TEST(PlayMorseDirect, SourceThatFailsMidTextClosesTheOutputAndThrows) {
  TVirtualClock clock;
  TRecordingOutput out(true, clock);
  TPiecesSource source(u"SOS SOS", 2, 2);
  EXPECT_THROW(PlayMorseDirect(out, source, Sound(), {}, clock), std::runtime_error);
  EXPECT_FALSE(out.IsOpen());
  const auto events = out.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Kind, TKind::Close);
  EXPECT_EQ(Sent(events), Notes(6));  // "SO" was read and played
}

// The real clock: the schedule as it is heard, never early, a little late at most.
TEST(PlayMorseDirectOnTheSteadyClock, PlaysSosOnTheTableSchedule) {
  TRecordingOutput out;
  PlayMorseDirect(out, u"SOS", Sound());
  const auto events = out.Events();
  ASSERT_EQ(events.size(), SOS_MS.size() + 3);
  EXPECT_EQ(Sent(events), Notes(9));
  const auto t0 = events[1].Time;
  std::vector<double> ms = SOS_MS;
  ms.push_back(2010);  // the close
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const double at = MsBetween(t0, events[i + 2].Time);
    EXPECT_GE(at, ms[i] - 0.5) << "event " << i;
    EXPECT_LE(at, ms[i] + LATE_MS) << "event " << i;
  }
}

// The real clock's wait wakes at once on a stop asked from another thread.
TEST(PlayMorseDirectOnTheSteadyClock, StopFromAnotherThreadEndsTheToneAtOnce) {
  TRecordingOutput out;
  std::stop_source stop;
  std::jthread player([&] { PlayMorseDirect(out, u"SOS SOS", Sound(), stop.get_token()); });
  // Wait for the fourth note on (the first dash of O), then stop in the middle of it.
  while (Sent(out.Events()).size() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopAt = steady_clock::now();
  stop.request_stop();
  player.join();
  const auto events = out.Events();
  ASSERT_EQ(events.back().Kind, TKind::Close);
  EXPECT_EQ(Sent(events), Notes(4));
  EXPECT_LT(MsBetween(stopAt, events.back().Time), 100);
}

TEST(MidiShortMsg, SendsTheBytesOnTheWire) {
  struct TCase {
    uint8_t status, data1, data2;
    TBytes bytes;
  };
  const TCase cases[] = {
      {0xC0, 0x50, 0x00, {0xC0, 0x50}},        // program change: two bytes
      {0x90, 0x4D, 0x64, {0x90, 0x4D, 0x64}},  // note on
      {0x80, 0x4D, 0x00, {0x80, 0x4D, 0x00}},  // note off
      {0xD5, 0x30, 0x11, {0xD5, 0x30}},        // channel pressure: two bytes
      {0xB0, 0x7F, 0x00, {0xB0, 0x7F, 0x00}},  // control change
      {0xF8, 0x00, 0x00, {0xF8}},              // clock: the status alone
      {0x00, 0x12, 0x34, {}},                  // no status byte: nothing is sent
      {0x7F, 0x12, 0x34, {}},
  };
  for (const TCase& c : cases) {
    TRecordingOutput out;
    ASSERT_TRUE(out.Open());
    MidiShortMsg(out, c.status, c.data1, c.data2);
    const auto sent = out.Messages();
    EXPECT_EQ(Sent(sent), c.bytes.empty() ? std::vector<TBytes>{} : std::vector<TBytes>{c.bytes})
        << std::hex << int{c.status};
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
  const auto events = Play(u"EE E", SoundAt(20, 10));
  EXPECT_EQ(Sent(events), Notes(3));
  ExpectExactSchedule(events, {0, 60, 714, 774, 2299, 2359}, 3013);
}

TEST(PlayMorseText, AtTheCharacterSpeedItIsTheWindowsPlayback) {
  const auto events = Play(u"SOS", SoundAt(18, 18));
  EXPECT_EQ(Sent(events), Notes(9));
  ExpectExactSchedule(events, SOS_MS, 2010);
}

TEST(PlayMorseText, ProsignIsOneSignAndEchoTellsEachAsItStarts) {
  TVirtualClock clock;
  TRecordingOutput out(true, clock);
  std::vector<std::u16string> told;
  std::vector<std::size_t> sentBefore;  // messages already sent when told
  TStringTextSource text(u"E <ar>\u00e9");
  PlayMorseText(
      out, text, SoundAt(60, 0, true), {},
      [&](std::u16string_view sign) {
        told.emplace_back(sign);
        sentBefore.push_back(out.Messages().size());
      },
      clock);
  // E, then .-.-. with one-dot gaps, then é (..-..).
  const auto events = out.Events();
  EXPECT_EQ(Sent(events), Notes(1 + 5 + 5));
  EXPECT_EQ(told, (std::vector<std::u16string>{u"E", u" ", u"<ar>", u"\u00e9"}));
  // Each sign is told just before its first note on: after the program change
  // and the notes before it.
  EXPECT_EQ(sentBefore, (std::vector<std::size_t>{1, 3, 3, 13}));
  // At 60 WPM (dot 20 ms): <ar> starts a word gap (140 ms) after E's tone and
  // é a character gap (60 ms) after <ar>'s last tone (five tones, four gaps).
  EXPECT_EQ(TVirtualClock::Ms(events[4].Time), 160);
  EXPECT_EQ(TVirtualClock::Ms(events[14].Time), 160 + 3 * 20 + 2 * 60 + 4 * 20 + 60);
}

// On a grid the dot is the note value at the tempo: 1/16t at 100 BPM is
// 100 ms. Dashes on the dah note, each sign's first element accented.
TEST(PlayMorseText, GridDahNoteAndAccentOnTheVirtualClock) {
  TMorseSound sound = Sound();
  sound.Grid = *ParseGrid("1/16t");
  sound.Grid.BPM = 100;
  sound.DahNote = 74;
  sound.AccentVelocity = 120;
  const auto events = Play(u"AN", sound);
  const TBytes on77a{0x90, 77, 120}, on74{0x90, 74, 100}, on74a{0x90, 74, 120};
  const TBytes on77{0x90, 77, 100}, off74{0x80, 74, 0};
  EXPECT_EQ(Sent(events),
            (std::vector<TBytes>{PC_80, on77a, OFF_77, on74, off74, on74a, off74, on77, OFF_77}));
  ExpectExactSchedule(events, {0, 100, 200, 500, 800, 1100, 1200, 1300}, 1600);
}

// A dot of 83 1/3 ms (1/16t at 120 BPM) never drifts: the 200th T starts
// within a microsecond of 200 x 6 dots.
TEST(PlayMorseText, GridDotsDoNotDriftOverALongText) {
  TMorseSound sound = Sound();
  sound.Grid = *ParseGrid("1/16t");
  const auto events = Play(std::u16string(200, u'T'), sound);
  const double dot = 1000.0 / 12;
  ASSERT_EQ(Sent(events).size(), 401u);
  EXPECT_NEAR(TVirtualClock::Ms(events[2 + 2 * 199].Time), 199 * 6 * dot, 1e-3);
  EXPECT_NEAR(TVirtualClock::Ms(events.back().Time), 200 * 6 * dot, 1e-3);
}

}  // namespace
}  // namespace zandrel
