/*
 * Prepares FluidSynth for its callers: NewSettings silences the log before it makes settings, and
 * the soundfont search goes through it too, reading the configured default from a short-lived
 * settings object.
 */
#include "synth/fluid_handles.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace zandrel {

namespace {

void SilentLog(int, const char*, void*) {}

}  // namespace

void SilenceFluidSynth() {
  // The static's initializer runs once even when several threads arrive together; the others wait
  // for it.
  static const bool done = [] {
    for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, &SilentLog, nullptr);
    return true;
  }();
  (void)done;
}

TSettingsPtr NewSettings() {
  SilenceFluidSynth();
  return TSettingsPtr(new_fluid_settings(), &delete_fluid_settings);
}

void SetDry(fluid_settings_t* settings) {
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
}

std::string FindSoundFont() {
  std::error_code ec;
  std::vector<std::string> candidates;
  if (const TSettingsPtr settings = NewSettings()) {
    char* configured = nullptr;
    if (fluid_settings_dupstr(settings.get(), "synth.default-soundfont", &configured) == FLUID_OK &&
        configured != nullptr) {
      candidates.emplace_back(configured);
      // dupstr hands over an allocated string, freed here once candidates holds its own copy.
      fluid_free(configured);
    }
  }
  candidates.emplace_back("/usr/share/sounds/sf2/default-GM.sf2");
  candidates.emplace_back("/usr/share/sounds/sf2/FluidR3_GM.sf2");
  candidates.emplace_back("/usr/share/sounds/sf2/TimGM6mb.sf2");
  // With ec, a path that cannot be examined counts as no file instead of throwing, and the next is
  // tried.
  for (const std::string& path : candidates)
    if (std::filesystem::is_regular_file(path, ec)) return path;
  return {};
}

}  // namespace zandrel
