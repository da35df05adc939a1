// The one chunked text source: a text given in pieces of UTF-16 code units, so
// that a long text need not be held whole. Every renderer, the scan for
// characters without a code, every command of the command line and the window
// read their text through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf.h"

namespace zandrel {

class TTextSource {
 public:
  virtual ~TTextSource() = default;
  // Starts again from the first code unit. A source that cannot go back (a pipe
  // read once) may do so only before its first Read, and says so in CanRewind.
  virtual void Rewind() = 0;
  // True when Rewind works at any time, so the text can be walked twice.
  virtual bool CanRewind() const { return true; }
  // Fills buf with up to cap code units (cap >= 2); returns how many (0: no
  // more text). A surrogate pair may be split across two reads only by a source
  // of UTF-16 text. May throw for text it cannot read (invalid UTF-8, a failed
  // read).
  virtual std::size_t Read(char16_t* buf, std::size_t cap) = 0;
};

// A source over UTF-16 held in memory (the caller keeps the text alive).
class TStringTextSource final : public TTextSource {
 public:
  explicit TStringTextSource(std::u16string_view text) : FText(text) {}
  void Rewind() override { FPos = 0; }
  std::size_t Read(char16_t* buf, std::size_t cap) override {
    const std::size_t n = std::min(cap, FText.size() - FPos);
    std::copy_n(FText.data() + FPos, n, buf);
    FPos += n;
    return n;
  }

 private:
  std::u16string_view FText;
  std::size_t FPos = 0;
};

// A source over UTF-8 held in memory, decoded one chunk at a time. The UTF-8
// must stay alive and unchanged while the source is used. Read throws
// EUtf8Error (naming the byte offset in the text) at an ill-formed sequence.
class TUtf8TextSource final : public TTextSource {
 public:
  explicit TUtf8TextSource(std::string_view utf8) : FUtf8(utf8) {}
  void Rewind() override { FPos = 0; }
  std::size_t Read(char16_t* buf, std::size_t cap) override {
    return DecodeUtf8Chunk(FUtf8, FPos, buf, cap);
  }

 private:
  std::string_view FUtf8;
  std::size_t FPos = 0;
};

// Code units read at a time by ForEachChunk unless told otherwise.
inline constexpr std::size_t TEXT_CHUNK_UNITS = std::size_t{1} << 14;

// Rewinds the source and hands its whole text to chunk(std::u16string_view),
// a piece at a time (at most chunkUnits code units each, chunkUnits >= 2), in
// order. Throws what the source and chunk throw.
template <class Chunk>
void ForEachChunk(TTextSource& text, Chunk&& chunk, std::size_t chunkUnits = TEXT_CHUNK_UNITS) {
  std::u16string buf(chunkUnits, u'\0');
  text.Rewind();
  for (;;) {
    const std::size_t n = text.Read(buf.data(), buf.size());
    if (n == 0) break;
    chunk(std::u16string_view(buf.data(), n));
  }
}

}  // namespace zandrel
