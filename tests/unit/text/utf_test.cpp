#include "text/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_source.h"

namespace zandrel {
namespace {

struct TValidCase {
  std::string Bytes;
  std::u16string Units;
};

TEST(Utf8, DecodesWellFormedTextToUtf16CodeUnits) {
  const std::vector<TValidCase> cases = {
      {"", u""},
      {"SOS", u"SOS"},
      {std::string("\0", 1), std::u16string(1, u'\0')},
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\x0080"},      // smallest two-byte
      {"\xDF\xBF", u"\x07FF"},      // largest two-byte
      {"\xE0\xA0\x80", u"\x0800"},  // smallest three-byte
      {"\xED\x9F\xBF", u"\xD7FF"},  // just below the surrogates
      {"\xEE\x80\x80", u"\xE000"},  // just above them
      {"\xEF\xBF\xBF", u"\xFFFF"},  // largest in the BMP
      {"\xEF\xBB\xBF"
       "E",
       u"\xFEFF"
       "E"},  // a byte order mark is kept
      {"\xD0\x9F\xD1\x80\xD0\xB8", u"\x041F\x0440\x0438"},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},  // U+10000: a surrogate pair
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // U+1F600
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF, the last code point
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(FindUtf8Fault(c.Bytes).has_value()) << c.Bytes;
    EXPECT_EQ(Utf8ToUtf16(c.Bytes), c.Units) << c.Bytes;
    EXPECT_EQ(Utf16ToUtf8(c.Units), c.Bytes);
  }
}

struct TFaultCase {
  std::string Bytes;
  std::size_t Offset;
  std::string Reason;  // a part of the reason
};

TEST(Utf8, NamesTheOffsetOfTheFirstIllFormedSequence) {
  const std::vector<TFaultCase> cases = {
      {"\x80", 0, "stray continuation"},
      {"ABCDEFGHIJ\xBF", 10, "stray continuation"},  // past the eight-byte fast path
      {"\xC0\x80", 0, "overlong"},
      {"\xC1\xBF", 0, "overlong"},
      {"\xE0\x9F\xBF", 0, "overlong"},
      {"\xF0\x8F\xBF\xBF", 0, "overlong"},
      {"\xED\xA0\x80", 0, "surrogate"},
      {"\xED\xBF\xBF", 0, "surrogate"},
      {"\xF4\x90\x80\x80", 0, "U+10FFFF"},
      {"\xF5\x80\x80\x80", 0, "U+10FFFF"},
      {"\xFE", 0, "lead byte"},
      {"\xFF", 0, "lead byte"},
      {"\xC3", 0, "truncated"},
      {"E\xE2\x82", 1, "truncated"},
      {"E\xF0\x9F\x98", 1, "truncated"},
      {"\xE2\x28\xA1", 0, "truncated"},  // a continuation byte missing in the middle
      {"\xC3\xA9\xC3", 2, "truncated"},
  };
  for (const auto& c : cases) {
    const auto fault = FindUtf8Fault(c.Bytes);
    ASSERT_TRUE(fault.has_value()) << c.Bytes;
    EXPECT_EQ(fault->Offset, c.Offset) << c.Bytes;
    EXPECT_NE(std::string(fault->Reason).find(c.Reason), std::string::npos) << fault->Reason;
    try {
      Utf8ToUtf16(c.Bytes, "'t.txt'");
      ADD_FAILURE() << "no error for " << c.Bytes;
    } catch (const EUtf8Error& e) {
      EXPECT_EQ(e.Offset(), c.Offset);
      EXPECT_NE(std::string(e.what()).find("invalid UTF-8 in 't.txt' at byte offset " +
                                           std::to_string(c.Offset)),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(Utf8, ChunksNeverSplitASurrogatePairAndJoinToTheWhole) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : (i % 3 == 1 ? "A" : "\xD0\xAF");
  const std::u16string whole = Utf8ToUtf16(bytes);
  for (const std::size_t cap : {2u, 3u, 5u, 64u}) {
    std::u16string joined;
    std::vector<char16_t> buf(cap);
    std::size_t pos = 0;
    for (;;) {
      const std::size_t n = DecodeUtf8Chunk(bytes, pos, buf.data(), cap);
      if (n == 0) break;
      ASSERT_LE(n, cap);
      // A chunk never ends on a high surrogate.
      EXPECT_FALSE(buf[n - 1] >= 0xD800 && buf[n - 1] <= 0xDBFF);
      joined.append(buf.data(), n);
    }
    EXPECT_EQ(pos, bytes.size());
    EXPECT_EQ(joined, whole) << "cap " << cap;
  }
}

TEST(Utf8, ChunkedDecodingStopsAtAnIllFormedByte) {
  const std::string bytes = "SOS\xC0\xAFSOS";
  std::size_t pos = 0;
  char16_t buf[16];
  EXPECT_THROW(DecodeUtf8Chunk(bytes, pos, buf, 16), EUtf8Error);
}

// Lenient decoding (an error's message in the window): each byte that does not
// begin a well-formed sequence is one U+FFFD, the rest decodes as strictly.
TEST(Utf8, LenientDecodingReplacesEachIllFormedByte) {
  const std::vector<TValidCase> cases = {
      {"Saved: C:\\\xd0\x81\xd0\xb6.mid", u"Saved: C:\\\u0401\u0436.mid"},
      {"\xf0\x9f\x8e\xb5", u"\U0001F3B5"},
      {"\xc0\xaf", u"\uFFFD\uFFFD"},            // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"a\xe2\x82", u"a\uFFFD\uFFFD"},          // truncated
      {"\xf4\x90\x80\x80"
       "E",
       u"\uFFFD\uFFFD\uFFFD\uFFFDE"},  // above U+10FFFF
  };
  for (const TValidCase& c : cases) EXPECT_EQ(Utf8ToUtf16Lenient(c.Bytes), c.Units) << c.Bytes;
}

// The chunked source walks a text in pieces that join to the whole.
TEST(TextSource, ForEachChunkHandsOverTheWholeTextInOrder) {
  const std::string utf8 = "SOS \xf0\x9f\x98\x80 \xd0\xaf" + std::string(40000, 'E');
  TUtf8TextSource source(utf8);
  for (const std::size_t units : {std::size_t{2}, std::size_t{3}, TEXT_CHUNK_UNITS}) {
    std::u16string joined;
    ForEachChunk(
        source, [&joined](std::u16string_view chunk) { joined.append(chunk); }, units);
    EXPECT_EQ(joined, Utf8ToUtf16(utf8)) << units;
  }
}

}  // namespace
}  // namespace zandrel
