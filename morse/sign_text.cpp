#include "morse/sign_text.h"

#include "morse/extended_map.h"
#include "morse/self_test.h"
#include "morse/uncoded.h"

namespace zandrel {

namespace {

// Prosigns in common use, printed for a code that is no character.
struct TProsign {
  std::string_view Name, Code;
};
constexpr TProsign PROSIGNS[] = {
    {"AA", ".-.-"},     {"AR", ".-.-."}, {"AS", ".-..."},      {"BK", "-...-.-"},  {"BT", "-...-"},
    {"CL", "-.-..-.."}, {"CT", "-.-.-"}, {"DO", "-..---"},     {"HH", "........"}, {"KN", "-.--."},
    {"SK", "...-.-"},   {"SN", "...-."}, {"SOS", "...---..."},
};

}  // namespace

std::unordered_map<std::string, std::string> ReverseTable(bool extended) {
  std::unordered_map<std::string, char16_t> best;
  auto add = [&best](char16_t ch, std::string_view code) {
    const auto [it, added] = best.try_emplace(std::string(code), ch);
    if (!added && ch < it->second) it->second = ch;
  };
  for (const TMorsePair& p : Ref) add(p.Ch, p.Code);
  if (extended)
    for (const TMorseAlphabet& a : ExtraAlphabets())
      for (const TMorseSign& s : a.Signs) add(s.Key, s.Code);
  std::unordered_map<std::string, std::string> rev;
  for (const auto& [code, ch] : best) AppendUtf8(rev[code], ch);
  if (extended)
    for (const TProsign& p : PROSIGNS)
      rev.try_emplace(std::string(p.Code), "<" + std::string(p.Name) + ">");
  return rev;
}

TSignText::TSignText(const std::unordered_map<std::string, std::string>& table, const TSink* sink)
    : FTable(table), FSink(sink) {
  Grow();
}

void TSignText::Flush() {
  if (FSink != nullptr && FUsed != 0) (*FSink)(Text());
  FUsed = 0;
}

void TSignText::Restart() {
  FKey = 1;
  FUsed = 0;
  FSpace = FAny = false;
  FSigns = FUnknown = 0;
  FLong.clear();
}

void TSignText::LongSymbol(bool dash) {
  if (FKey != LONG_KEY) {
    for (uint32_t i = MAX_FAST; i-- > 0;) FLong += ((FKey >> i) & 1) ? '-' : '.';
    FKey = LONG_KEY;
  }
  FLong += dash ? '-' : '.';
}

// The text of the code in FKey the first time it comes: looked up, kept in the
// table when it fits (a character is at most 4 bytes of UTF-8, an unknown code
// of eight symbols 10 bytes), and written.
void TSignText::NewCode() {
  std::string code;
  uint32_t top = 1u << MAX_FAST;
  while (top > FKey) top >>= 1;  // the leading 1
  for (uint32_t bit = top >> 1; bit != 0; bit >>= 1) code += (FKey & bit) ? '-' : '.';
  const auto it = FTable.find(code);
  const bool unknown = it == FTable.end();
  const std::string text = unknown ? "<" + code + ">" : it->second;
  FUnknown += unknown ? 1 : 0;
  if (text.size() <= sizeof(TCodeText::Text)) {
    TCodeText& t = FByKey[FKey];
    std::memcpy(t.Text, text.data(), text.size());
    t.Len = static_cast<uint8_t>(text.size());
    t.Unknown = unknown ? 1 : 0;
  }
  Put(text);
}

void TSignText::LongCode() {
  const auto it = FTable.find(FLong);
  const bool unknown = it == FTable.end();
  const std::string text = unknown ? "<" + FLong + ">" : it->second;
  FUnknown += unknown ? 1 : 0;
  FLong.clear();
  Put(text);
}

void TSignText::Put(const std::string& text) {
  if (FUsed + text.size() + ROOM > FCap) {
    if (FSink != nullptr) {
      Flush();
      if (text.size() + ROOM > FCap) {  // longer than a piece: on its own
        (*FSink)(text);
        return;
      }
    }
    while (FUsed + text.size() + ROOM > FCap) Grow();
  }
  std::memcpy(FText.get() + FUsed, text.data(), text.size());
  FUsed += text.size();
}

void TSignText::Full() {
  if (FSink != nullptr)
    Flush();
  else
    Grow();
}

void TSignText::Grow() {
  // With a sink the text goes out at 64 KiB; without, the room doubles.
  const std::size_t cap = FSink != nullptr ? (std::size_t{1} << 16) + ROOM
                          : FCap == 0      ? std::size_t{1} << 12
                                           : 2 * FCap;
  std::unique_ptr<char[]> text(new char[cap]);
  if (FUsed != 0) std::memcpy(text.get(), FText.get(), FUsed);
  FText = std::move(text);
  FCap = cap;
}

}  // namespace zandrel
