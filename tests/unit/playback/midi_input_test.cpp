// The MIDI input seam: the fake input tests key with, and the default input
// when the source asked for is not there.
#include "playback/midi_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace zandrel {
namespace {

TEST(TMidiInputTest, FakeInputHandsOnWhatItIsFedWhileOpen) {
  TFakeMidiInput input;
  std::vector<std::vector<uint8_t>> got;
  input.Feed({0x90, 1, 100});  // not open: nowhere to go
  ASSERT_TRUE(
      input.Open([&](std::span<const uint8_t> m) { got.emplace_back(m.begin(), m.end()); }));
  input.Feed({0x90, 1, 100});
  input.Feed({0x80, 1, 0});
  input.Close();
  input.Feed({0x90, 2, 100});
  EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{0x90, 1, 100}, {0x80, 1, 0}}));
  EXPECT_FALSE(input.Lost());
  input.Lose("the adapter was unplugged");
  EXPECT_TRUE(input.Lost());
  EXPECT_EQ(input.LostReason(), "the adapter was unplugged");
}

TEST(TMidiInputTest, FakeInputThatCannotOpen) {
  TFakeMidiInput input(false);
  EXPECT_FALSE(input.Open([](std::span<const uint8_t>) {}));
}

TEST(TMidiInputTest, NoSourceOfAnUnknownName) {
  const auto input = CreateDefaultMidiInput("no such source, surely 0:0");
  EXPECT_FALSE(input->Open([](std::span<const uint8_t>) {}));
  input->Close();
}

}  // namespace
}  // namespace zandrel
