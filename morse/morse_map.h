// The Morse map: from one UTF-16 code unit to its code of "." and "-".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// A dictionary from a character (one UTF-16 code unit, compared exactly as a
// 16-bit value) to its Morse code, a string of 1 to 6 symbols "." and "-".
// Lookup is one index into a table of all 65536 code units, so a walk over a
// long text costs one memory read per code unit.
class TMorseMap {
 public:
  TMorseMap();

  // Inserts a pair. Throws EDuplicateKey when the key is already present.
  void Add(char16_t ch, std::string_view code);

  // The code of ch, or nullptr when ch is not a key. A miss is not an error.
  const std::string* Find(char16_t ch) const {
    const uint8_t slot = FIndex[ch];
    return slot == 0 ? nullptr : &FCodes[slot - 1];
  }

  bool Contains(char16_t ch) const { return FIndex[ch] != 0; }

  // The entry of ch as a small number, 1 to Count() (0: not a key), the same
  // for as long as the map lives: a listener may keep what it made of a code
  // under it. CodeAt(Slot(ch)) is *Find(ch).
  uint8_t Slot(char16_t ch) const { return FIndex[ch]; }
  const std::string& CodeAt(uint8_t slot) const { return FCodes[slot - 1]; }
  std::size_t Count() const { return FCodes.size(); }

 private:
  std::array<uint8_t, 65536> FIndex{};  // 0: not a key; k: FCodes[k - 1]
  std::vector<std::string> FCodes;
};

// Builds a new map holding the 82 entries of the Morse table (Latin letters,
// digits, 13 punctuation marks, the Russian alphabet). The caller owns it.
std::unique_ptr<TMorseMap> BuildMorseMap();

}  // namespace zandrel
