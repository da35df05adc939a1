// The Windows file streams: targets that cannot be replaced keep their bytes and
// leave no temporary file; a stream on a descriptor writes bytes, not text.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fileio/byte_stream.h"
#include "midifile/morse_track.h"
#include "morse/errors.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class WinStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zandrel-win-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (const auto& e : fs::directory_iterator(dir))
      ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir);
  }
  std::size_t FilesIn() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  fs::path dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
};

}  // namespace

TEST_F(WinStreamTest, AReadOnlyTargetIsNotReplaced) {
  const fs::path f = dir / L"read-only.mid";
  WriteAll(f, old);
  ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    SaveMorseMidi(f, u"SOS", 18, 120, 480, 0, 77, 100, -1);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create '" + f.string() + "': "), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadAll(f), old);
  EXPECT_EQ(FilesIn(), 1u);
}

TEST_F(WinStreamTest, ATargetHeldOpenWithoutSharingIsNotReplaced) {
  const fs::path f = dir / L"held.mid";
  WriteAll(f, old);
  HANDLE h = ::CreateFileW(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Held for longer than the retries last: refused with the last failure's reason.
  try {
    SaveMorseMidi(f, u"SOS", 18, 120, 480, 0, 77, 100, -1);
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot replace '" + f.string() + "': "),
              std::string::npos)
        << e.what();
  }
  ::CloseHandle(h);
  EXPECT_EQ(ReadAll(f), old);
  EXPECT_EQ(FilesIn(), 1u);
  // Once it is released, the save goes through.
  SaveMorseMidi(f, u"E", 18, 120, 480, 0, 77, 100, -1);
  EXPECT_EQ(ReadAll(f).size(), 42u);
  EXPECT_EQ(FilesIn(), 1u);
}

// Another process (a virus scanner, an indexer) holding the target for a
// moment only delays the save: the rename is tried again until it is free.
TEST_F(WinStreamTest, ATargetHeldForAMomentIsReplacedOnceFree) {
  const fs::path f = dir / L"scanned.mid";
  WriteAll(f, old);
  HANDLE h = ::CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread release([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::CloseHandle(h);
  });
  SaveMorseMidi(f, u"E", 18, 120, 480, 0, 77, 100, -1);
  release.join();
  EXPECT_EQ(ReadAll(f).size(), 42u);
  EXPECT_EQ(FilesIn(), 1u);
}

TEST_F(WinStreamTest, WriteAtPatchesWithoutMovingTheEnd) {
  const fs::path f = dir / L"patched.bin";
  {
    TAtomicFileStream s(f);
    s.WriteBuffer("abcdef", 6);
    s.WriteAt(1, "XY", 2);
    s.WriteBuffer("gh", 2);
    EXPECT_TRUE(fs::exists(s.TempPath()));
    EXPECT_EQ(s.TempPath().parent_path(), f.parent_path());
    s.Commit();
  }
  const std::vector<uint8_t> want = {'a', 'X', 'Y', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(ReadAll(f), want);
  EXPECT_EQ(FilesIn(), 1u);
}

TEST_F(WinStreamTest, AStreamOnADescriptorWritesBytesNotText) {
  const fs::path f = dir / L"fd.bin";
  // A descriptor opened in text mode, as standard output is by default.
  const int fd =
      ::_wopen(f.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  const uint8_t bytes[] = {0x0A, 0x0D, 0x0A, 0x1A, 0x00, 0xFF};
  TFdStream s(fd, "the test file");
  s.WriteBuffer(bytes, sizeof bytes);
  ::_close(fd);
  EXPECT_EQ(ReadAll(f), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
}
