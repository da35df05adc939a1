// From codes to text: the decoder's last step, the mirror of the map's lookup.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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
// text grows until the owner takes it (Text, Clear), or, with a sink, goes to
// the sink in pieces of about 64 KiB.
class TSignText {
 public:
  using TSink = std::function<void(std::string_view)>;

  // table: from ReverseTable; sink: where full pieces of text go (nullptr:
  // the text is held until taken). Both must outlive this object.
  explicit TSignText(const std::unordered_map<std::string, std::string>& table,
                     const TSink* sink = nullptr);

  // One more symbol of the sign being received.
  void Symbol(bool dash) {
    // The symbols as bits under a leading 1: up to MAX_FAST of them in FKey.
    if (FKey < (1u << MAX_FAST)) [[likely]]
      FKey = (FKey << 1) | (dash ? 1u : 0u);
    else
      LongSymbol(dash);
  }

  // The sign being received is complete (nothing happens when it has no symbol).
  void EndSign() {
    if (FKey == 1) return;
    if (FUsed + ROOM > FCap) [[unlikely]]
      Full();
    if (FSpace) FText[FUsed++] = ' ';
    FSpace = false;
    FAny = true;
    ++FSigns;
    // Codes of up to eight symbols from a table by their bits; longer ones
    // (prosigns) are kept as a string, the key having run out of bits.
    if (FKey < (2u << MAX_FAST)) [[likely]] {
      const TCodeText& t = FByKey[FKey];
      if (t.Len != 0) [[likely]] {
        std::memcpy(FText.get() + FUsed, t.Text, sizeof t.Text);  // the room is there
        FUsed += t.Len;
        FUnknown += t.Unknown;
      } else {
        NewCode();
      }
    } else {
      LongCode();
    }
    FKey = 1;
  }

  // A word gap: the next sign is preceded by a space (one, however many gaps;
  // none before the first sign).
  void Space() { FSpace = FAny; }
  // The space due goes out now (a live source's long silence); no other comes
  // before the next sign, even when the same silence is reported again.
  void PutSpaceNow() {
    if (!FSpace) return;
    if (FUsed + ROOM > FCap) Full();
    FText[FUsed++] = ' ';
    FSpace = false;
    FAny = false;
  }

  // The text held, and its removal.
  std::string_view Text() const { return {FText.get(), FUsed}; }
  void Clear() { FUsed = 0; }
  // Gives the text held to the sink (with one).
  void Flush();
  // Back to the start: no text, no sign begun, no space due.
  void Restart();

  // The symbols of the sign being received.
  std::size_t Symbols() const {
    return FKey == LONG_KEY ? FLong.size() : static_cast<std::size_t>(std::bit_width(FKey) - 1);
  }

  // Signs written, and signs without a character (written as their code).
  long Signs() const { return FSigns; }
  long Unknown() const { return FUnknown; }

 private:
  void LongSymbol(bool dash);
  void NewCode();
  void LongCode();
  void Put(const std::string& text);
  void Full();
  void Grow();

  struct TCodeText {
    char Text[16] = {};
    uint8_t Len = 0;      // 0: not looked up yet (or too long to keep)
    uint8_t Unknown = 0;  // 1: the code of a sign without a character
  };
  static constexpr uint32_t MAX_FAST = 8;
  // FKey of a sign longer than MAX_FAST symbols (whose symbols are in FLong).
  static constexpr uint32_t LONG_KEY = 4u << MAX_FAST;
  // Room kept free for a space and a whole TCodeText::Text.
  static constexpr std::size_t ROOM = 1 + sizeof(TCodeText::Text);

  const std::unordered_map<std::string, std::string>& FTable;
  const TSink* FSink;
  uint32_t FKey = 1;
  std::size_t FUsed = 0, FCap = 0;
  std::unique_ptr<char[]> FText;
  bool FSpace = false, FAny = false;
  long FSigns = 0, FUnknown = 0;
  std::string FLong;                             // the symbols of a code longer than MAX_FAST
  std::array<TCodeText, 2u << MAX_FAST> FByKey;  // the text of a code, by its key
};

}  // namespace zandrel
