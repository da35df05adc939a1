// From codes to text: the decoder's last step, the mirror of the map's lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zandrel {

// From a code (".-") to its character as UTF-8: of the characters sharing a
// code the lowest code point wins, so a Latin letter stands for the Russian
// one of the same code (and, in the extended table, É for Э). With extended, a
// code that is no character but a well-known prosign gives the prosign in
// angle brackets ("<SK>", "<SOS>").
std::unordered_map<std::string, std::string> ReverseTable(bool extended);

// Collects the symbols of signs and writes the text of each finished sign: its
// character, or its code in angle brackets ("<.-.-.>") when the table has none;
// a word gap before a sign as one space (never before the first sign). The
// text grows until the owner takes it (Text, Clear).
class TSignText {
 public:
  // table: from ReverseTable; it must outlive this object.
  explicit TSignText(const std::unordered_map<std::string, std::string>& table);

  // One more symbol of the sign being received.
  void Symbol(bool dash) {
    if (FSymbols < MAX_FAST) {
      FKey = (FKey << 1) | (dash ? 1u : 0u);  // the symbols as bits under a leading 1
      ++FSymbols;
    } else {
      LongSymbol(dash);
    }
  }

  // The sign being received is complete (nothing happens when it has no
  // symbol). Returns the length of the text held.
  std::size_t EndSign() {
    if (FSymbols == 0) return FUsed;
    if (FUsed + ROOM > FCap) Grow();
    if (FSpace && FAny) FText[FUsed++] = ' ';
    FSpace = false;
    FAny = true;
    // Codes of up to eight symbols from a table by their bits; longer ones
    // (prosigns) are kept as a string, the key having run out of bits.
    if (FSymbols <= MAX_FAST) {
      const TCodeText& t = FByKey[FKey];
      if (t.Len != 0) {
        std::memcpy(FText.get() + FUsed, t.Text, sizeof t.Text);  // the room is there
        FUsed += t.Len;
      } else {
        NewCode();
      }
    } else {
      LongCode();
    }
    FKey = 1;
    FSymbols = 0;
    return FUsed;
  }

  // A word gap: the next sign is preceded by a space (one, however many gaps).
  void Space() { FSpace = true; }
  // Whether a space is due before the next sign, and whether any sign was written.
  bool SpaceDue() const { return FSpace && FAny; }
  // The space due goes out now (a live source's long silence); no other comes
  // before the next sign.
  void PutSpaceNow() {
    if (!SpaceDue()) return;
    if (FUsed + ROOM > FCap) Grow();
    FText[FUsed++] = ' ';
    FSpace = false;
    FAny = false;
  }
  // Whether the sign being received has any symbol.
  bool InSign() const { return FSymbols != 0; }

  std::string_view Text() const { return {FText.get(), FUsed}; }
  void Clear() { FUsed = 0; }

 private:
  void LongSymbol(bool dash);
  void NewCode();
  void LongCode();
  void Put(const std::string& text);
  void Grow();

  struct TCodeText {
    char Text[16] = {};
    uint8_t Len = 0;  // 0: not looked up yet (or too long to keep)
  };
  static constexpr std::size_t MAX_FAST = 8;
  // Room kept free for a space and a whole TCodeText::Text.
  static constexpr std::size_t ROOM = 1 + sizeof(TCodeText::Text);

  const std::unordered_map<std::string, std::string>& FTable;
  std::array<TCodeText, 1 << (MAX_FAST + 1)> FByKey;  // the text of a code, by its key
  uint32_t FKey = 1;
  std::size_t FSymbols = 0;
  std::string FLong;  // the symbols of a code longer than MAX_FAST
  std::unique_ptr<char[]> FText;
  std::size_t FUsed = 0, FCap = 0;
  bool FSpace = false, FAny = false;
};

}  // namespace zandrel
