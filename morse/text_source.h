// A text given in pieces: what every renderer reads. A source fills a buffer
// with UTF-16 code units, so a long text need not be held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zandrel {

class TTextSource {
 public:
  virtual ~TTextSource() = default;
  // Starts again from the first code unit. A source that cannot go back (a pipe
  // read once) may do so only before its first Read, and says so in CanRewind.
  virtual void Rewind() = 0;
  // True when Rewind works at any time, so the text can be walked twice.
  virtual bool CanRewind() const { return true; }
  // Fills buf with up to cap code units; returns how many (0: no more text).
  // May throw for text it cannot read (invalid UTF-8, a failed read).
  virtual std::size_t Read(char16_t* buf, std::size_t cap) = 0;
};

// A source over a text held in memory (the caller keeps the text alive).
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

}  // namespace zandrel
