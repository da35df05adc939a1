/*
 * Checks how command-line input becomes text and numbers: words or a descriptor's bytes become
 * UTF-8, which a source hands out as UTF-16 units, while option values are parsed strictly and
 * held to a range. Most tests are tables of input and expected result, with refused inputs beside
 * the accepted ones. The pipe tests, built only off Windows, run a writer thread against the
 * reader under test. The printer test sends text through a walk into a printer and calls Finish
 * once, after the last piece.
 */
#include "cli/text_input.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/morse_options.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "morse/errors.h"
#include "morse/morse_map.h"
#include "text/utf.h"

namespace zandrel::cli {
namespace {

// A lone CR, or LF followed by CR, is not a line ending here and stays. Only the last LF goes,
// with a CR directly before it: "E\r\n\r\n" keeps its first pair.
TEST(TextInput, DropsExactlyOneFinalLineEnding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},       {"\n", ""},         {"\r\n", ""},     {"E", "E"},
      {"E\n", "E"},   {"E\r\n", "E"},     {"E\n\n", "E\n"}, {"E\r\n\r\n", "E\r\n"},
      {"E\r", "E\r"}, {"E\n\r", "E\n\r"}, {" E \n", " E "}, {"\tE\t", "\tE\t"},
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    DropFinalLineEnding(s);
    EXPECT_EQ(s, out);
  }
}

TEST(TextInput, BlankTextIsOnlyCodeUnitsUpToSpace) {
  EXPECT_TRUE(IsBlankUtf8(""));
  EXPECT_TRUE(IsBlankUtf8(" \t\r\n\x01"));
  EXPECT_TRUE(IsBlankUtf8(std::string(100000, ' ')));  // several chunks
  // One letter after 100000 spaces makes the text not blank, so the scan may not stop early.
  EXPECT_FALSE(IsBlankUtf8(std::string(100000, ' ') + "E"));
  EXPECT_FALSE(IsBlankUtf8("\xC2\xA0"));  // a no-break space is not trimmed
  EXPECT_FALSE(IsBlankUtf8("#"));
}

#ifndef _WIN32
// A pipe whose writer pushes `total` bytes (or, with total 0, bytes forever)
// until the reader closes its end.
class TPipeFeeder {
 public:
  explicit TPipeFeeder(std::size_t total) {
    // Ignored for the whole process, and not restored: writing to a pipe whose reader has closed
    // then returns -1 and ends the loop, where the default signal would kill the test program.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::pipe(FFds), 0);
    FThread = std::thread([this, total] {
      std::vector<char> block(4096, 'E');
      std::size_t sent = 0;
      while (total == 0 || sent < total) {
        const std::size_t n = total == 0 ? block.size() : std::min(block.size(), total - sent);
        const ssize_t w = ::write(FFds[1], block.data(), n);
        if (w <= 0) break;
        sent += static_cast<std::size_t>(w);
      }
      ::close(FFds[1]);
    });
  }
  // The read end must close before the join. A writer blocked on a full pipe wakes only when the
  // pipe is read or closed, so joining first would hang with an endless feed.
  ~TPipeFeeder() {
    ::close(FFds[0]);
    FThread.join();
  }
  int ReadEnd() const { return FFds[0]; }

 private:
  int FFds[2] = {-1, -1};
  std::thread FThread;
};

TEST(TextInput, ReadsUpToTheLimit) {
  // Exactly the limit is still accepted; the next test starts one byte above it.
  TPipeFeeder feed(100000);
  EXPECT_EQ(ReadAllFd(feed.ReadEnd(), "standard input", 100000), std::string(100000, 'E'));
}

TEST(TextInput, StopsAnEndlessInputAtTheLimit) {
  for (const std::size_t total : {std::size_t{100001}, std::size_t{0}}) {
    TPipeFeeder feed(total);
    try {
      ReadAllFd(feed.ReadEnd(), "standard input", 100000);
      ADD_FAILURE() << "no error";
    } catch (const EZandrelError& e) {
      EXPECT_STREQ(e.what(), "standard input is too large: more than 100000 bytes of text");
    }
  }
}

#endif  // the pipe tests need POSIX pipes

TEST(TextInput, LoadTextJoinsWordsWithSingleSpacesAndChecksUtf8) {
  TTextArgs args;
  args.Words = {"SOS", "", "E  E"};
  // The empty word still gets its separators: "SOS", a space, nothing, a space, "E  E". Spaces
  // inside a word are kept.
  EXPECT_EQ(LoadText(args).Utf8, "SOS  E  E");
  args.Words = {"ok", "b\xC3"};
  try {
    LoadText(args);
    ADD_FAILURE() << "no error";
  } catch (const EUtf8Error& e) {
    // "ok b" takes bytes 0 to 3, so the cut-off sequence starts at 4.
    EXPECT_EQ(e.Offset(), 4u);  // counted in the joined text
  }
}

TEST(TextInput, Utf8SourceRewindsAndGivesTheSameUnits) {
  const std::string text = "E\xF0\x9F\x98\x80\xD0\xAF";
  TUtf8TextSource source(text);
  char16_t buf[8];
  for (int pass = 0; pass < 2; ++pass) {
    source.Rewind();
    const std::size_t n = source.Read(buf, 8);
    // Seven bytes give four units: the four-byte character becomes a surrogate pair. The next read
    // returns 0, which marks the end until Rewind.
    EXPECT_EQ(std::u16string(buf, n), u"E\xD83D\xDE00\x042F");
    EXPECT_EQ(source.Read(buf, 8), 0u);
  }
}

// The code command's printer, as the walk drives it: one token per code unit,
// whether the text comes whole or a code unit at a time.
TEST(CodePrinter, OneTokenPerCodeUnitAcrossChunks) {
  const auto map = BuildMorseMap();
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"SOS SOS", "... --- ... / ... --- ..."},
      {u"E  E", ". / / ."},
      {u"E#E", ". / ."},
      {u"sos", "... --- ..."},
      {u"\x0415\x0401\x044F", ". . /"},
      {u"E\xD83D\xDE00"
       u"E",
       ". / / ."},
      {u"", ""},
  };
  for (const auto& [text, want] : cases) {
    std::string whole;
    {
      TTextWalk walk(*map, false);
      TSignCodePrinter printer(whole);
      walk.Walk(text, printer);
      walk.Finish(printer);
    }
    EXPECT_EQ(whole, want);
    std::string chunked;
    TTextWalk walk(*map, false);
    TSignCodePrinter printer(chunked);
    // Single units split the surrogate pair between two calls, yet it must still print two
    // slashes.
    for (const char16_t u : text) walk.Walk(std::u16string_view(&u, 1), printer);
    walk.Finish(printer);
    EXPECT_EQ(chunked, want);
  }
}

// One rule for every number: a sign, digits, for a decimal one point; a whole
// number of any length is read (beyond 64 bits as the nearest 64-bit value).
TEST(Numbers, OneRuleForSignsDigitsAndLength) {
  const std::vector<std::pair<std::string, int64_t>> whole = {
      {"0", 0},
      {"+20", 20},
      {"-5", -5},
      {"007", 7},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const auto& [text, value] : whole) EXPECT_EQ(ReadWholeNumber(text), value) << text;
  for (const std::string bad : {"", "+", "-", "1.5", "0x10", " 5", "5 ", "1e3", "++5", "fast"})
    EXPECT_EQ(ReadWholeNumber(bad), std::nullopt) << bad;
  const std::vector<std::pair<std::string, double>> decimal = {
      {"698.46", 698.46}, {"+5", 5}, {"-0.5", -0.5}, {".5", 0.5}, {"5.", 5}};
  for (const auto& [text, value] : decimal) EXPECT_EQ(ReadDecimalNumber(text), value) << text;
  for (const std::string bad : {"", ".", "1.2.3", "1e3", "0x10", "-", "5 Hz"})
    EXPECT_EQ(ReadDecimalNumber(bad), std::nullopt) << bad;
}

TEST(Numbers, OutOfRangeSaysTheRange) {
  const auto message = [](std::string_view value) {
    try {
      ParseWholeOption("--wpm", value, 1, 2147483647);
    } catch (const EUsageError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message("0"), "--wpm: 0 is out of range (1 to 2147483647)");
  // The message quotes the digits as typed, not the 64-bit value they were capped to.
  EXPECT_EQ(message("99999999999999999999"),
            "--wpm: 99999999999999999999 is out of range (1 to 2147483647)");
  EXPECT_EQ(message("fast"), "--wpm: 'fast' is not a whole number");
  EXPECT_EQ(message("+20"), "");
}

TEST(NoteArgument, NumbersAndNamesAsTheWindowShowsThem) {
  // An octave starts at C, and C-1 is 0: C#4 is (4 + 1) * 12 + 1 = 61. G9 is 127, the top, so G#9
  // is refused.
  const std::vector<std::pair<std::string, int>> good = {
      {"0", 0},   {"77", 77},  {"127", 127}, {"+5", 5},  {"007", 7},  // decimal, never octal
      {"F5", 77}, {"C#4", 61}, {"A0", 21},   {"C-1", 0}, {"G9", 127}, {"f5", 77}};
  for (const auto& [text, note] : good) EXPECT_EQ(ParseNoteArgument(text), note) << text;
  for (const std::string bad : {"-1", "128", "", "0x10", "G#9", "H4", "E#4", "F 5", "5F", "C10"})
    EXPECT_THROW(ParseNoteArgument(bad), EUsageError) << bad;
}

}  // namespace
}  // namespace zandrel::cli
