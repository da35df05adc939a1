#include "text/utf.h"

#include <cstdint>
#include <cstring>

namespace zandrel {

namespace {

// One decoded character, or a fault. Offsets are relative to the lead byte.
struct TStep {
  char32_t Cp = 0;
  std::size_t Len = 0;  // bytes taken; 0 on a fault
  const char* Reason = nullptr;
};

bool IsCont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the character whose lead byte is at p[0]; n bytes are available.
// The ranges follow the table of well-formed byte sequences of Unicode.
TStep Step(const unsigned char* p, std::size_t n) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, nullptr};
  if (IsCont(b0)) return {0, 0, "stray continuation byte"};
  if (b0 == 0xC0 || b0 == 0xC1) return {0, 0, "overlong encoding"};
  if (b0 > 0xF4) return {0, 0, "code point above U+10FFFF or invalid lead byte"};

  const std::size_t len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // The second byte's range depends on the lead: it is what excludes overlongs,
  // surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  const char* secondFault = "truncated sequence";
  if (b0 == 0xE0) lo = 0xA0, secondFault = "overlong encoding";
  if (b0 == 0xED) hi = 0x9F, secondFault = "encoded surrogate (U+D800 to U+DFFF)";
  if (b0 == 0xF0) lo = 0x90, secondFault = "overlong encoding";
  if (b0 == 0xF4) hi = 0x8F, secondFault = "code point above U+10FFFF";

  if (n < 2) return {0, 0, "truncated sequence"};
  if (!IsCont(p[1])) return {0, 0, "truncated sequence"};
  if (p[1] < lo || p[1] > hi) return {0, 0, secondFault};
  for (std::size_t i = 2; i < len; ++i)
    if (i >= n || !IsCont(p[i])) return {0, 0, "truncated sequence"};

  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return {cp, len, nullptr};
}

}  // namespace

EUtf8Error::EUtf8Error(const std::string& where, TUtf8Fault fault)
    : std::runtime_error("invalid UTF-8 in " + where + " at byte offset " +
                         std::to_string(fault.Offset) + ": " + fault.Reason),
      FOffset(fault.Offset) {}

std::optional<TUtf8Fault> FindUtf8Fault(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs are the common case: skip eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w = 0;
      for (std::size_t k = 0; k < 8; ++k) w |= uint64_t{p[i + k]} << (8 * k);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const TStep s = Step(p + i, n - i);
    if (s.Len == 0) return TUtf8Fault{i, s.Reason};
    i += s.Len;
  }
  return std::nullopt;
}

std::size_t DecodeUtf8Chunk(std::string_view bytes, std::size_t& pos, char16_t* out,
                            std::size_t cap) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t w = 0;
  // Stop while two units are still free, so a surrogate pair always fits.
  while (pos < n && w + 2 <= cap) {
    // Runs of ASCII, eight bytes at a time: most texts are nearly all ASCII.
    while (pos + 8 <= n && w + 10 <= cap) {
      uint64_t eight;
      std::memcpy(&eight, p + pos, 8);
      if (eight & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) out[w + k] = p[pos + k];
      pos += 8;
      w += 8;
    }
    if (pos >= n || w + 2 > cap) break;
    if (p[pos] < 0x80) {
      out[w++] = p[pos++];
      continue;
    }
    const TStep s = Step(p + pos, n - pos);
    if (s.Len == 0) throw EUtf8Error("text", TUtf8Fault{pos, s.Reason});
    if (s.Cp < 0x10000) {
      out[w++] = static_cast<char16_t>(s.Cp);
    } else {
      const char32_t v = s.Cp - 0x10000;
      out[w++] = static_cast<char16_t>(0xD800 + (v >> 10));
      out[w++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
    pos += s.Len;
  }
  return w;
}

std::u16string Utf8ToUtf16(std::string_view bytes, const std::string& where) {
  if (const auto fault = FindUtf8Fault(bytes)) throw EUtf8Error(where, *fault);
  std::u16string text(bytes.size(), u'\0');  // never more units than bytes
  std::size_t pos = 0;
  std::size_t w = 0;
  while (pos < bytes.size()) {
    const std::size_t room = text.size() - w;
    w += DecodeUtf8Chunk(bytes, pos, text.data() + w, room < 2 ? 2 : room);
  }
  text.resize(w);
  return text;
}

std::u16string Utf8ToUtf16Lenient(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::u16string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const TStep s = Step(p + i, n - i);
    if (s.Len == 0) {
      out.push_back(u'\uFFFD');  // one for the byte, then look again at the next
      ++i;
      continue;
    }
    if (s.Cp < 0x10000) {
      out.push_back(static_cast<char16_t>(s.Cp));
    } else {
      const char32_t v = s.Cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
    i += s.Len;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

}  // namespace zandrel
