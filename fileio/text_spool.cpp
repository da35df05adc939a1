/*
 * Gathers text in a buffer that spills to a temporary file on reaching 1 MiB, and sends out the
 * file's text first, then the buffer's, which is the newer.
 */
#include "fileio/text_spool.h"

namespace zandrel {

namespace {

// The text read back from the file goes out as it comes.
class TOut final : public TStream {
 public:
  explicit TOut(const std::function<void(std::string_view)>& out) : FOut(out) {}
  void WriteBuffer(const void* data, std::size_t count) override {
    FOut(std::string_view(static_cast<const char*>(data), count));
  }

 private:
  const std::function<void(std::string_view)>& FOut;
};

}  // namespace

void TTextSpool::Put(std::string_view piece) {
  if (piece.empty()) return;
  FBuf += piece;
  if (FBuf.size() < (1 << 20)) return;
  if (!FFile) FFile.emplace();
  FFile->WriteBuffer(FBuf.data(), FBuf.size());
  FBuf.clear();
}

void TTextSpool::Clear() {
  FBuf.clear();
  FFile.reset();
}

void TTextSpool::SendTo(const std::function<void(std::string_view)>& out) {
  if (FFile) {
    TOut stream(out);
    FFile->CopyTo(stream);
  }
  if (!FBuf.empty()) out(FBuf);
  // Reached only when out has taken everything; if it throws, the text stays held.
  Clear();
}

}  // namespace zandrel
