// A long text cut into parts of about a given length of Morse (chapters of a
// book for practice audio): each part ends at the first word gap after that
// length, never inside a word, and the next starts at the next word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morse/sound.h"
#include "text/text_source.h"

namespace zandrel {

// Reads a text once, part by part; memory is the same for any length.
class TTextSplitter {
 public:
  // partSeconds > 0: a part ends at the first white space between words once
  // its Morse (timed by MorseSeconds of sound, from the part's first sign)
  // has lasted that long. The source is read from where it is.
  TTextSplitter(TTextSource& text, const TMorseSound& sound, double partSeconds);
  ~TTextSplitter();
  TTextSplitter(const TTextSplitter&) = delete;
  TTextSplitter& operator=(const TTextSplitter&) = delete;

  // Moves to the next part, past any white space; false when no text is left.
  // What is left of the part before is skipped.
  bool NextPart();

  // The part as a text source, read once (Rewind works only before its first
  // Read). Throws what the text's source throws.
  TTextSource& Part();

 private:
  class TPart;
  friend class TPart;
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The name of part Index (from 1) of a set written for target: "book.mp3"
// gives "book-001.mp3"; three digits, more when needed ("book-1000.mp3").
std::filesystem::path SplitPartName(const std::filesystem::path& target, int64_t Index);

// Writes the text as a set of files, part by part: WritePart(name, part) for
// each part with its SplitPartName, in order; returns the names written. Each
// part should be saved atomically by WritePart; when one fails, the error is
// raised again as an EZandrelError whose message adds which files of the set
// were completed before it.
std::vector<std::filesystem::path> WriteSplitSet(
    TTextSource& text, const TMorseSound& sound, double partSeconds,
    const std::filesystem::path& target,
    const std::function<void(const std::filesystem::path&, TTextSource&)>& WritePart);

}  // namespace zandrel
