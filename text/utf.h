// The one text codec: UTF-8 <-> UTF-16 <-> code points. Every text that comes
// in as bytes (the command line's arguments, files and standard input, an
// error's message shown by the window) and every character that goes out as
// UTF-8 passes through here.
//
// Strict decoding takes well-formed UTF-8 only: overlong forms, encoded
// surrogates, values above U+10FFFF, truncated sequences and stray
// continuation bytes are faults, named by the byte offset of the first byte of
// the ill-formed sequence. Lenient decoding turns each byte of such a sequence
// into U+FFFD instead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zandrel {

// Where a byte sequence stops being UTF-8, and why.
struct TUtf8Fault {
  std::size_t Offset;  // 0-based offset of the first byte of the ill-formed sequence
  const char* Reason;  // "truncated sequence", "overlong encoding", ...
};

// Raised when a text is not UTF-8: "invalid UTF-8 in standard input at byte
// offset 3: truncated sequence".
class EUtf8Error : public std::runtime_error {
 public:
  EUtf8Error(const std::string& where, TUtf8Fault fault);
  std::size_t Offset() const { return FOffset; }

 private:
  std::size_t FOffset;
};

// The first fault of bytes, or nothing when all of it is well-formed UTF-8.
// Never throws; reads nothing outside bytes.
std::optional<TUtf8Fault> FindUtf8Fault(std::string_view bytes) noexcept;

// Decodes bytes from offset pos on into at most cap UTF-16 code units (cap >= 2);
// a character outside the BMP becomes a surrogate pair and is never split
// across two calls. Advances pos past the characters decoded and returns the
// number of code units written; 0 only when pos has reached the end.
// Throws EUtf8Error (naming the offset within bytes) at an ill-formed sequence.
std::size_t DecodeUtf8Chunk(std::string_view bytes, std::size_t& pos, char16_t* out,
                            std::size_t cap);

// Decodes a whole text. Throws EUtf8Error, whose message names `where`.
std::u16string Utf8ToUtf16(std::string_view bytes, const std::string& where = "text");

// Decodes a whole text that may not be UTF-8 (an error's message): each byte
// that does not begin a well-formed sequence becomes U+FFFD. Never throws
// anything but std::bad_alloc.
std::u16string Utf8ToUtf16Lenient(std::string_view bytes);

// Encodes one code point as UTF-8; a surrogate or a value above U+10FFFF
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t ch);

// Encodes UTF-16 as UTF-8: a surrogate pair as its one character, a lone
// surrogate as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// A file name given as UTF-8 (every argument is UTF-8, on Windows too). A path
// made from a plain string would read it in the ANSI code page on Windows.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace zandrel
