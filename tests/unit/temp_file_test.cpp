// Temporary files: made in $TMPDIR when it is set, unnamed, and gone with the
// object; a TMPDIR that names no folder is a clear error.
#include "fileio/temp_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "fileio/byte_stream.h"
#include "fileio/spill_file.h"
#include "morse/errors.h"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

void SetTmpDir(const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s("TMPDIR", value ? value->c_str() : "");
#else
  if (value)
    ::setenv("TMPDIR", value->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
#endif
}

// Points TMPDIR at a fresh folder for one test, and puts it back after.
class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    FDir = fs::temp_directory_path() / ("zandrel-tmpdir-" + std::to_string(std::random_device{}()));
    fs::create_directories(FDir);
    SetTmpDir(FDir.string());
  }
  void TearDown() override {
    SetTmpDir(FOld);
    fs::remove_all(FDir);
  }

  fs::path FDir;
  std::optional<std::string> FOld;
};

TEST_F(TempFileTest, TheFolderIsTmpDir) {
  EXPECT_EQ(TempFolder(), FDir);
}

TEST_F(TempFileTest, ASpillFileHoldsItsBytesAndLeavesNothing) {
  TMemoryStream out;
  {
    TSpillFile spill;
    spill.WriteBuffer("abc", 3);
    spill.WriteBuffer("de", 2);
    spill.CopyTo(out);
#ifndef _WIN32
    // Unnamed from the start: nothing to see in the folder even while it is open.
    EXPECT_TRUE(fs::is_empty(FDir));
#endif
  }
  EXPECT_EQ(std::string(out.Data().begin(), out.Data().end()), "abcde");
  EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(TempFileTest, ATmpDirThatIsNoFolderIsAClearError) {
  SetTmpDir((FDir / "missing").string());
  try {
    TSpillFile spill;
    FAIL() << "a spill file was made in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create a temporary file"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace zandrel
