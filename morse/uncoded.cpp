#include "morse/uncoded.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "morse/extended_map.h"
#include "morse/text_walk.h"

namespace zandrel {

namespace {

// A listener that only counts: signs with a code, and each code unit sent as a
// word gap, joined into characters (a surrogate pair may straddle two chunks).
class TUncodedScan {
 public:
  void Tone(int32_t) {}
  void Silence(int32_t) {}
  void Character(std::string_view) {}

  void Begin(std::u16string_view text) {
    FlushHigh();
    FPos += text.size();  // signs are characters of the BMP
    ++FReport.Signs;
  }

  void Uncoded(char16_t unit) {
    if (unit >= 0xDC00 && unit <= 0xDFFF && FHigh != 0) {
      const char32_t cp = 0x10000 + ((char32_t{FHigh} - 0xD800) << 10) + (unit - 0xDC00);
      FHigh = 0;
      Count(cp);
      return;
    }
    FlushHigh();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FHigh = unit;
      return;
    }
    Count(unit);
  }

  // A run of code units none of which is a surrogate: `signs` of them have a
  // code, the others are white space. Counts what Begin and Uncoded would.
  bool Waiting() const { return FHigh != 0; }
  void PlainRun(uint64_t units, uint64_t signs) {
    FPos += units;
    FReport.Signs += signs;
  }

  TUncodedReport Take() {
    FlushHigh();
    return std::move(FReport);
  }

 private:
  void FlushHigh() {
    if (FHigh == 0) return;
    const char16_t high = FHigh;
    FHigh = 0;
    Count(high);  // a lone high surrogate
  }

  void Count(char32_t cp) {
    ++FPos;
    if (IsWordSpace(cp)) return;
    const auto [it, added] = FIndex.try_emplace(cp, FReport.Chars.size());
    if (added) FReport.Chars.push_back({cp, 0, FPos});
    ++FReport.Chars[it->second].Count;
  }

  TUncodedReport FReport;
  std::unordered_map<char32_t, std::size_t> FIndex;
  uint64_t FPos = 0;
  char16_t FHigh = 0;
};

}  // namespace

bool IsWordSpace(char32_t ch) {
  return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
         (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F ||
         ch == 0x205F || ch == 0x3000;
}

struct TUncodedScanner::TImpl {
  explicit TImpl(const TMorseSound& Sound)
      : morse(BuildMorseMapFor(Sound)), walk(*morse, Sound.Extended), extended(Sound.Extended) {
    for (char16_t u = 0; u < 128; ++u)
      kind[u] = morse->Contains(UpCaseMorse(u)) ? SIGN : IsWordSpace(u) ? SPACE : OTHER;
  }
  // What an ASCII code unit is to the walk without prosigns.
  static constexpr uint8_t SPACE = 0, SIGN = 1, OTHER = 2;
  std::unique_ptr<TMorseMap> morse;
  TTextWalk walk;
  TUncodedScan scan;
  bool extended;
  std::array<uint8_t, 128> kind{};
};

TUncodedScanner::TUncodedScanner(const TMorseSound& Sound) : FImpl(std::make_unique<TImpl>(Sound)) {}
TUncodedScanner::~TUncodedScanner() = default;

void TUncodedScanner::Feed(std::u16string_view chunk) {
  TImpl& m = *FImpl;
  if (m.extended) {
    m.walk.Walk(chunk, m.scan);
    return;
  }
  // Without prosigns each code unit is walked on its own, so runs of ASCII
  // signs and spaces (most of a text) are only counted; any other code unit,
  // or one after a high surrogate, goes through the walk.
  const char16_t* at = chunk.data();
  const char16_t* const end = at + chunk.size();
  while (at != end) {
    if (!m.scan.Waiting()) {
      const char16_t* const start = at;
      uint64_t signs = 0;
      // Eight at a time while all eight are signs or spaces, then one by one.
      while (end - at >= 8) {
        // All eight below 128 first (one test of the eight units' high bits),
        // so that each may index the table.
        uint64_t units[2];
        std::memcpy(units, at, sizeof units);
        if ((units[0] | units[1]) & 0xFF80FF80FF80FF80ull) break;
        uint32_t sum = 0;
        uint32_t any = 0;
        for (int i = 0; i < 8; ++i) {
          const uint32_t k = m.kind[at[i]];
          sum += k;
          any |= k;
        }
        if (any & TImpl::OTHER) break;
        signs += sum;
        at += 8;
      }
      for (; at != end && *at < 128; ++at) {
        const uint8_t k = m.kind[*at];
        if (k == TImpl::OTHER) break;
        signs += k;
      }
      m.scan.PlainRun(static_cast<uint64_t>(at - start), signs);
      if (at == end) break;
    }
    m.walk.Walk(std::u16string_view(at, 1), m.scan);
    ++at;
  }
}

TUncodedReport TUncodedScanner::Finish() {
  FImpl->walk.Finish(FImpl->scan);
  return FImpl->scan.Take();
}

TUncodedReport ScanUncoded(TTextSource& text, const TMorseSound& Sound) {
  TUncodedScanner scanner(Sound);
  ForEachChunk(text, [&scanner](std::u16string_view chunk) { scanner.Feed(chunk); });
  return scanner.Finish();
}

std::string DescribeCodePoint(char32_t ch) {
  std::string s = "'";
  const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF);
  if (control)
    s += '?';
  else
    AppendUtf8(s, ch);
  char buf[16];
  std::snprintf(buf, sizeof buf, "' (U+%04X)", static_cast<unsigned>(ch));
  return s + buf;
}

}  // namespace zandrel
