// The backend table and its modules: every module this build made loads from
// beside the program and gives its backend; a folder without the module, or a
// file that is no module, gives no backend and says why, without a crash.
#include "playback/backend_module.h"
#include "playback/midi_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace zandrel {
namespace {

TEST(MidiBackends, EveryEntryOfTheTableIsThere) {
  std::size_t modules = 0;
  for (const TBackendSlot& slot : BackendSlots()) {
    if (slot.Module == nullptr) continue;
    ++modules;
    std::string error;
    const TMidiBackend* backend = LoadBackendModule(slot.Module, &error);
    ASSERT_NE(backend, nullptr) << slot.Module << ": " << error;
    EXPECT_NE(std::string(backend->Name), "");
    EXPECT_NE(backend->CreateOutput, nullptr);
    // Loaded once: a second call gives the very same backend.
    EXPECT_EQ(LoadBackendModule(slot.Module), backend);
  }
  EXPECT_EQ(MidiBackends().size(), BackendSlots().size());
  if (modules > 0) {
    EXPECT_FALSE(MidiModuleDir().empty());
  }
}

TEST(MidiBackends, ModuleDirIsFoundFromTheProgramNotTheCurrentFolder) {
  const std::filesystem::path before = MidiModuleDir();
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  EXPECT_EQ(MidiModuleDir(), before);
  std::filesystem::current_path(cwd);
}

TEST(LoadBackendModuleFrom, MissingOrForeignModuleGivesNoBackend) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zandrel-modules-" +
                                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "libzandrel_midi_garbage.so") << "not an ELF file";
  }
  struct TCase {
    std::filesystem::path dir;
    const char* module;
  };
  const TCase cases[] = {
      {dir, "zandrel_midi_rtmidi"},   // not in this folder
      {dir, "zandrel_midi_garbage"},  // not a shared object
      {{}, "zandrel_midi_rtmidi"},    // no folder known
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_EQ(LoadBackendModuleFrom(c.dir, c.module, &error), nullptr) << c.module;
    EXPECT_FALSE(error.empty()) << c.module;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zandrel
