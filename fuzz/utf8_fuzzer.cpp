// Fuzzes the text codec's UTF-8 decoder against a reference decoder written
// here from Unicode's table of well-formed byte sequences.
//
// For every input: the first fault is found at the same offset as the
// reference finds it; a well-formed input decodes to the reference's UTF-16,
// also when decoded chunk by chunk with a small buffer (a surrogate pair is
// never split), and encodes back to the same bytes; an ill-formed one raises
// EUtf8Error naming that offset, and nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf.h"

namespace {

using namespace zandrel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "utf8_fuzzer: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

struct TReference {
  std::u16string Text;                  // the decoded units up to the fault
  std::optional<std::size_t> FaultAt;  // offset of the first ill-formed sequence
};

// Unicode's well-formed sequences: the allowed range of each byte, by lead byte.
TReference Decode(std::string_view s) {
  TReference r;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    struct TRange {
      uint8_t lo, hi;
    };
    TRange second{0x80, 0xBF};
    int len = 0;
    uint32_t cp = 0;
    if (b <= 0x7F) {
      len = 1, cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F;
      if (b == 0xE0) second = {0xA0, 0xBF};
      if (b == 0xED) second = {0x80, 0x9F};
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07;
      if (b == 0xF0) second = {0x90, 0xBF};
      if (b == 0xF4) second = {0x80, 0x8F};
    } else {
      r.FaultAt = i;
      return r;
    }
    for (int k = 1; k < len; ++k) {
      const TRange range = k == 1 ? second : TRange{0x80, 0xBF};
      if (i + k >= n || p[i + k] < range.lo || p[i + k] > range.hi) {
        r.FaultAt = i;
        return r;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp >= 0x10000) {
      r.Text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      r.Text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      r.Text.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(len);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size of the chunked decode (2 to 9 units).
  const std::size_t cap = 2 + data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const TReference ref = Decode(bytes);

  const std::optional<TUtf8Fault> fault = FindUtf8Fault(bytes);
  Check(fault.has_value() == ref.FaultAt.has_value(), "fault found where the reference has none, or missed");
  if (fault) {
    Check(fault->Offset == *ref.FaultAt, "fault at another offset than the reference's");
    Check(fault->Reason != nullptr && fault->Reason[0] != '\0', "fault without a reason");
  }

  // The whole text at once.
  try {
    const std::u16string text = Utf8ToUtf16(bytes, "input");
    Check(!ref.FaultAt, "ill-formed input decoded");
    Check(text == ref.Text, "decoded text differs from the reference");
    Check(Utf16ToUtf8(text) == bytes, "encoding the decoded text does not give the bytes back");
  } catch (const EUtf8Error& e) {
    Check(ref.FaultAt.has_value(), "well-formed input refused");
    Check(e.Offset() == *ref.FaultAt, "error names another offset");
    Check(std::string(e.what()).find(std::to_string(*ref.FaultAt)) != std::string::npos,
          "message does not name the offset");
  }

  // Chunk by chunk: the same units, every chunk within cap, no pair split,
  // and the fault at the same offset after the units before it.
  std::u16string chunked;
  std::vector<char16_t> buf(cap);
  std::size_t pos = 0;
  try {
    for (;;) {
      const std::size_t before = pos;
      const std::size_t got = DecodeUtf8Chunk(bytes, pos, buf.data(), cap);
      Check(got <= cap, "chunk overran its buffer");
      if (got == 0) {
        Check(pos == bytes.size(), "empty chunk before the end");
        break;
      }
      Check(pos > before, "chunk decoded without advancing");
      Check(!(buf[got - 1] >= 0xD800 && buf[got - 1] <= 0xDBFF), "surrogate pair split");
      chunked.append(buf.data(), got);
    }
    Check(!ref.FaultAt, "chunked decode took ill-formed input");
    Check(chunked == ref.Text, "chunked decode differs from the reference");
  } catch (const EUtf8Error& e) {
    Check(ref.FaultAt.has_value(), "chunked decode refused well-formed input");
    Check(e.Offset() == *ref.FaultAt, "chunked decode names another offset");
    // Every unit before the faulty sequence was handed out, or is still to come
    // in the chunk that failed: never more than the reference decoded.
    Check(chunked.size() <= ref.Text.size() &&
              std::u16string_view(ref.Text).substr(0, chunked.size()) == chunked,
          "chunked decode gave units the reference does not");
  }

  // Any UTF-16 (lone surrogates included) encodes to well-formed UTF-8.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  const std::string encoded = Utf16ToUtf8(units);
  const TReference back = Decode(encoded);
  Check(!back.FaultAt, "encoder produced ill-formed UTF-8");
  std::u16string expected;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      expected.push_back(u);
      expected.push_back(units[++i]);
    } else {
      expected.push_back(u >= 0xD800 && u <= 0xDFFF ? char16_t{0xFFFD} : u);
    }
  }
  Check(back.Text == expected, "encoder lost or changed units");
  return 0;
}
