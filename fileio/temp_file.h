// Temporary files: where they are made, and (POSIX) an unnamed one that is gone
// when its last descriptor closes, however the process ends.
#pragma once

#include <filesystem>

namespace zandrel {

// The folder temporary files are made in: $TMPDIR when it is set and not empty,
// else the system's (the first of $TMP, $TEMP, $TEMPDIR, else /tmp on POSIX;
// the folder GetTempPath names on Windows).
std::filesystem::path TempFolder();

#ifndef _WIN32
// Opens a new file in TempFolder() for reading and writing, with no name (it is
// removed at once, or never named where the system allows), so that nothing is
// left behind. Returns its descriptor (close-on-exec), or -1 with *err set to
// the errno of the failure.
int OpenTempFile(int* err);
#endif

}  // namespace zandrel
