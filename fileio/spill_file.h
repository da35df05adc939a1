// A temporary file that holds bytes until they can be written where they
// belong (a track whose length must come first, for a target that cannot seek).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/byte_stream.h"

namespace zandrel {

// An unnamed file in the temporary folder (TempFolder: $TMPDIR, else the
// system's), gone when the object is (or when the process ends, however it ends). Throws EFCreateError when no
// temporary file can be made, EWriteError when a write or read fails.
class TSpillFile final : public TStream {
 public:
  TSpillFile();
  ~TSpillFile() override;
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  void WriteBuffer(const void* data, std::size_t count) override;

  // Copies everything written so far, from the first byte, to out.
  void CopyTo(TStream& out);

 private:
  void* FHandle = nullptr;  // FILE* on POSIX, HANDLE on Windows
};

}  // namespace zandrel
