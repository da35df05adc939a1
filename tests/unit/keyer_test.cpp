// The keyer on a virtual clock: scripts of paddle and key contacts against the
// tones they key, derived by hand, in dots.
#include "morse/keyer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zandrel {
namespace {

constexpr int64_t DOT = 1000;  // microseconds: a tenth of a dot is exact

// Runs a script ("d+0 D+0.5 d-3 D-3": d the dit lever, D the dah lever, k the
// straight key; + closed, - opened; at a time in dots) and lets the keyer run
// until it is idle. Returns the tones as (on, off) in dots.
std::vector<std::pair<double, double>> Key(TKeyerMode Mode, const std::string& Script) {
  TKeyer keyer(Mode, DOT);
  std::istringstream in(Script);
  std::string step;
  while (in >> step) {
    const bool closed = step.at(1) == '+';
    const auto at = static_cast<int64_t>(std::stod(step.substr(2)) * DOT + 0.5);
    // The live command wakes at each deadline before the next contact.
    while (keyer.NextDeadline() && *keyer.NextDeadline() < at) keyer.Advance(*keyer.NextDeadline());
    if (step[0] == 'k')
      keyer.StraightKey(closed, at);
    else
      keyer.Paddle(step[0] == 'd' ? TPaddle::Dit : TPaddle::Dah, closed, at);
  }
  for (int guard = 0; keyer.NextDeadline() && guard < 1000; ++guard)
    keyer.Advance(*keyer.NextDeadline());
  EXPECT_FALSE(keyer.NextDeadline()) << "the keyer does not come to rest";
  std::vector<std::pair<double, double>> tones;
  for (const TKeyerEvent& e : keyer.TakeEvents()) {
    const double t = static_cast<double>(e.Time) / DOT;
    if (e.On) {
      EXPECT_TRUE(tones.empty() || tones.back().second >= 0) << "two note ons in a row";
      tones.emplace_back(t, -1);
    } else {
      EXPECT_FALSE(tones.empty() || tones.back().second >= 0) << "a note off without a note on";
      if (!tones.empty()) tones.back().second = t;
    }
  }
  EXPECT_FALSE(keyer.ToneOn());
  return tones;
}

using TTones = std::vector<std::pair<double, double>>;

struct TCase {
  const char* Name;
  const char* Script;
  TTones IambicA, IambicB, Ultimatic;
};

// An element is its tone (dit 1, dah 3) and one dot of silence.
const TCase CASES[] = {
    {"dit tapped", "d+0 d-0.5", {{0, 1}}, {{0, 1}}, {{0, 1}}},
    // Released at once, the dah still lasts its three dots.
    {"dah tapped", "D+0 D-0.2", {{0, 3}}, {{0, 3}}, {{0, 3}}},
    {"dit held",
     "d+0 d-4.5",
     {{0, 1}, {2, 3}, {4, 5}},
     {{0, 1}, {2, 3}, {4, 5}},
     {{0, 1}, {2, 3}, {4, 5}}},
    // Released in the second dah's tone: no third.
    {"dah held", "D+0 D-7", {{0, 3}, {4, 7}}, {{0, 3}, {4, 7}}, {{0, 3}, {4, 7}}},
    // Squeezed dit first, both released during the dah: B adds the dit; in
    // ultimatic the dah, pressed last, is the one that was to repeat.
    {"squeeze dit first",
     "d+0 D+0.5 d-3 D-3",
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}, {6, 7}},
     {{0, 1}, {2, 5}}},
    // Squeezed dah first and held: dah dit dah; ultimatic repeats the dit.
    {"squeeze dah first",
     "D+0 d+1 D-9.5 d-9.5",
     {{0, 3}, {4, 5}, {6, 9}},
     {{0, 3}, {4, 5}, {6, 9}, {10, 11}},
     {{0, 3}, {4, 5}, {6, 7}, {8, 9}}},
    // Both released in the last element's silence: B still completes.
    {"squeeze released in the silence",
     "d+0 D+0.5 d-5.5 D-5.5",
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}, {6, 7}},
     {{0, 1}, {2, 5}}},
    // A squeeze wholly inside the dit: the dah is remembered, in every mode,
    // and nothing follows it.
    {"squeeze inside a dit",
     "d+0 D+0.2 d-0.4 D-0.6",
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}}},
    {"dit memory in a dah",
     "D+0 D-1 d+1.5 d-2",
     {{0, 3}, {4, 5}},
     {{0, 3}, {4, 5}},
     {{0, 3}, {4, 5}}},
    {"dah memory in a dit's silence",
     "d+0 d-0.5 D+1.5 D-1.8",
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}},
     {{0, 1}, {2, 5}}},
    // Pressed again in its own silence: sent again, not before that silence ends.
    {"dit again in its silence",
     "d+0 d-0.5 d+1.5 d-1.7",
     {{0, 1}, {2, 3}},
     {{0, 1}, {2, 3}},
     {{0, 1}, {2, 3}}},
    // Pressed when the silence ends: starts at once.
    {"dit again as the silence ends",
     "d+0 d-0.5 d+2 d-2.5",
     {{0, 1}, {2, 3}},
     {{0, 1}, {2, 3}},
     {{0, 1}, {2, 3}}},
    // Pressed after the keyer went idle: at once, not on a grid.
    {"dit after a pause",
     "d+0 d-0.5 d+2.3 d-2.5",
     {{0, 1}, {2.3, 3.3}},
     {{0, 1}, {2.3, 3.3}},
     {{0, 1}, {2.3, 3.3}}},
    // Dah held, dit tapped in it: the dit, then the dahs again.
    {"dit tapped in held dahs",
     "D+0 d+1 d-1.5 D-7.5",
     {{0, 3}, {4, 5}, {6, 9}},
     {{0, 3}, {4, 5}, {6, 9}},
     {{0, 3}, {4, 5}, {6, 9}}},
    // The straight key passes through in every mode.
    {"straight key",
     "k+0 k-1.3 k+2 k-5.7",
     {{0, 1.3}, {2, 5.7}},
     {{0, 1.3}, {2, 5.7}},
     {{0, 1.3}, {2, 5.7}}},
    // The straight key held over a keyed dit: one tone, as long as either.
    {"straight key over a dit", "k+0 d+0.5 d-0.7 k-1.2", {{0, 1.5}}, {{0, 1.5}}, {{0, 1.5}}},
};

class TKeyerScriptTest : public ::testing::TestWithParam<TCase> {};

TEST_P(TKeyerScriptTest, KeysTheHandDerivedTones) {
  const TCase& c = GetParam();
  EXPECT_EQ(Key(TKeyerMode::IambicA, c.Script), c.IambicA) << "iambic A";
  EXPECT_EQ(Key(TKeyerMode::IambicB, c.Script), c.IambicB) << "iambic B";
  EXPECT_EQ(Key(TKeyerMode::Ultimatic, c.Script), c.Ultimatic) << "ultimatic";
}

INSTANTIATE_TEST_SUITE_P(Scripts, TKeyerScriptTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.Name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(TKeyerTest, StraightModeMakesEachLeverAStraightKey) {
  EXPECT_EQ(Key(TKeyerMode::Straight, "d+0 d-1.3 D+2 D-2.5"), (TTones{{0, 1.3}, {2, 2.5}}));
  EXPECT_EQ(Key(TKeyerMode::Straight, "d+0 D+1 d-2 D-4"), (TTones{{0, 4}}));
}

// Ten thousand elements squeezed: each starts exactly where the model puts it.
TEST(TKeyerTest, LongSqueezeDoesNotDrift) {
  TKeyer keyer(TKeyerMode::IambicB, 51'234);
  keyer.Paddle(TPaddle::Dit, true, 7);
  keyer.Paddle(TPaddle::Dah, true, 8);
  int64_t expected = 7;
  TPaddle element = TPaddle::Dit;
  for (int n = 0; n < 10'000; ++n) {
    const std::vector<TKeyerEvent> events = keyer.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0], (TKeyerEvent{expected, true})) << "element " << n;
    const int64_t tone = (element == TPaddle::Dit ? 1 : 3) * 51'234;
    keyer.Advance(*keyer.NextDeadline());
    ASSERT_EQ(keyer.TakeEvents(), (std::vector<TKeyerEvent>{{expected + tone, false}}));
    keyer.Advance(*keyer.NextDeadline());  // the silence ends, the next element starts
    expected += tone + 51'234;
    element = element == TPaddle::Dit ? TPaddle::Dah : TPaddle::Dit;
  }
}

// A new dot length applies from the next element: the one under way keeps its own.
TEST(TKeyerTest, NewDotFromTheNextElement) {
  TKeyer keyer(TKeyerMode::IambicB, 100);
  keyer.Paddle(TPaddle::Dah, true, 0);
  keyer.SetDot(50);
  keyer.Paddle(TPaddle::Dah, false, 10);
  keyer.Paddle(TPaddle::Dit, true, 350);
  keyer.Paddle(TPaddle::Dit, false, 360);
  keyer.Advance(1000);
  EXPECT_EQ(keyer.TakeEvents(),
            (std::vector<TKeyerEvent>{{0, true}, {300, false}, {350, true}, {400, false}}));
}

TEST(TKeyerTest, ModeNames) {
  EXPECT_EQ(KeyerModeFromName("iambic-a"), TKeyerMode::IambicA);
  EXPECT_EQ(KeyerModeFromName("iambic-b"), TKeyerMode::IambicB);
  EXPECT_EQ(KeyerModeFromName("ultimatic"), TKeyerMode::Ultimatic);
  EXPECT_EQ(KeyerModeFromName("straight"), TKeyerMode::Straight);
  EXPECT_EQ(KeyerModeFromName("iambic"), std::nullopt);
}

}  // namespace
}  // namespace zandrel
