// The MIDI sources of Windows through WinMM's midiIn, as the input seam sees
// them: one name for every device, and each device opened and closed by its
// name. Where the system has no MIDI input device (Wine without a sequencer),
// the default input finds nothing to open.
#include <windows.h>
// mmsystem.h needs the types that windows.h declares: keep this order.
#include <gtest/gtest.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "playback/midi_input.h"

namespace zandrel {
namespace {

TEST(TWinmmInputTest, ListsEveryDeviceOnceByName) {
  const std::vector<std::string> names = ListMidiInputs();
  EXPECT_EQ(names.size(), midiInGetNumDevs());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) EXPECT_FALSE(name.empty());
}

TEST(TWinmmInputTest, OpensAndClosesEachDeviceByName) {
  const std::vector<std::string> names = ListMidiInputs();
  for (const std::string& name : names) {
    std::atomic<int> calls{0};
    const auto input = CreateDefaultMidiInput(name);
    ASSERT_TRUE(input->Open([&](std::span<const uint8_t>) { ++calls; })) << name;
    EXPECT_EQ(input->SourceName(), name);
    EXPECT_FALSE(input->Lost());
    input->Close();
    const int after = calls;
    Sleep(50);
    EXPECT_EQ(calls, after) << "the handler was called after Close";
    input->Close();  // a second Close does nothing
  }
  if (names.empty()) {
    const auto input = CreateDefaultMidiInput();
    EXPECT_FALSE(input->Open([](std::span<const uint8_t>) {}));
    input->Close();
    std::printf("no MIDI input device here: only the refusal was tested\n");
  }
}

}  // namespace
}  // namespace zandrel
