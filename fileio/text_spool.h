// Text held back until it is known to be good (a decoded file that may turn
// out not to be Morse): in memory up to 1 MiB, then in a temporary file, so
// memory stays flat however long the text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/spill_file.h"

namespace zandrel {

class TTextSpool {
 public:
  // Holds a piece (throws EFCreateError or EWriteError when the temporary
  // file fails).
  void Put(std::string_view piece);
  // Drops what is held.
  void Clear();
  // Gives what is held to out, in pieces, and drops it.
  void SendTo(const std::function<void(std::string_view)>& out);

 private:
  std::string FBuf;
  std::optional<TSpillFile> FFile;
};

}  // namespace zandrel
