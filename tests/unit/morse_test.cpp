// The Morse map, the text walk, the table self-test and note names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "morse/errors.h"
#include "morse/morse_map.h"
#include "morse/note_name.h"
#include "morse/self_test.h"
#include "morse/text_walk.h"

using namespace zandrel;

namespace {

// Records the walk as "T1 S1 T3 ..." with adjacent silences merged.
struct TRecorder {
  // No two neighbours here are both silences, so each expected sequence has exactly one spelling
  // however the walk splits a gap into calls.
  std::vector<std::pair<char, int>> items;
  void Tone(int32_t n) { items.push_back({'T', n}); }
  void Silence(int32_t n) {
    // The empty check keeps back() off an empty vector: a text such as " E" starts with a silence.
    if (!items.empty() && items.back().first == 'S')
      items.back().second += n;
    else
      items.push_back({'S', n});
  }
  std::string Str() const {
    std::string s;
    for (auto& [k, n] : items) s += (s.empty() ? "" : " ") + std::string(1, k) + std::to_string(n);
    return s;
  }
};

// The map is held in a local for the whole walk because the walker is built on a reference to it.
std::string Walk(std::u16string_view text) {
  auto map = BuildMorseMap();
  TTextWalk walk(*map);
  TRecorder r;
  walk.Walk(text, r);
  return r.Str();
}

}  // namespace

TEST(MorseMap, HoldsTheWholeTable) {
  auto map = BuildMorseMap();
  EXPECT_EQ(map->Count(), 82u);
  std::set<std::string> codes;
  for (const TMorsePair& p : Ref) {
    const std::string* code = map->Find(p.Ch);
    // ASSERT, not EXPECT, since the next line dereferences the pointer. The cast prints the key as
    // a number; C++20 has no stream output for char16_t.
    ASSERT_NE(code, nullptr) << static_cast<int>(p.Ch);
    codes.insert(*code);
  }
  // 82 keys share 55 codes, so 27 keys repeat a code that another key has, and a code alone does
  // not identify its character.
  EXPECT_EQ(codes.size(), 55u);
  // Look-alike Cyrillic letters are keys of their own with the Latin code.
  EXPECT_EQ(*map->Find(u'\u0410'), ".-");
  EXPECT_EQ(*map->Find(u'\u0401'), ".");
  EXPECT_EQ(*map->Find(u'\u0415'), ".");
  // Find does no case folding; the walk does it, which is why "sos" and "SOS" give the same
  // sequence below.
  EXPECT_EQ(map->Find(u'a'), nullptr);       // keys are capitals only
  EXPECT_EQ(map->Find(u'\u044F'), nullptr);  // lower-case я
}

TEST(MorseMap, RefusesADuplicateKey) {
  TMorseMap map;
  map.Add(u'A', ".-");
  EXPECT_THROW(map.Add(u'A', "-"), EDuplicateKey);
  // The refused Add must leave the first code in place.
  EXPECT_EQ(*map.Find(u'A'), ".-");
}

TEST(TextWalk, WorkedExamples) {
  struct Case {
    std::u16string text;
    std::string sequence;
  };
  // A character ends with a gap of 3. A space after it adds 4 to make 7, while a further or
  // leading space counts the full 7: "E  E" is 3 + 4 + 7 = 14, "   E" is 3 x 7 = 21.
  const Case cases[] = {
      {u"SOS", "T1 S1 T1 S1 T1 S3 T3 S1 T3 S1 T3 S3 T1 S1 T1 S1 T1 S3"},
      {u"sos", "T1 S1 T1 S1 T1 S3 T3 S1 T3 S1 T3 S3 T1 S1 T1 S1 T1 S3"},
      {u"E E", "T1 S7 T1 S3"},
      {u" E", "S7 T1 S3"},
      {u"E  E", "T1 S14 T1 S3"},
      {u"E+E", "T1 S7 T1 S3"},
      {u"+E", "S7 T1 S3"},
      {u"E ", "T1 S7"},
      {u"e", "T1 S3"},
      {u"\u0415", "T1 S3"},
      {u"\u0401", "T1 S3"},
      {u"\u044F", "S7"},  // lower-case Cyrillic: not upper-cased, not a key
      {u"E\tE", "T1 S7 T1 S3"},
      {u"E\nE", "T1 S7 T1 S3"},
      {u"E\u00A0E", "T1 S7 T1 S3"},
      {u"E\U0001F600E", "T1 S14 T1 S3"},  // two unmapped code units: 3 + 4 + 7
      {u"   E", "S21 T1 S3"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.text), c.sequence);
}

TEST(TextWalk, ChunksGiveTheSameSequenceAsOnePiece) {
  const std::u16string text = u"CQ CQ DE  \u0416\u042E+ sos 73";
  auto map = BuildMorseMap();
  // Both ends are included, so either piece may be empty. A cut just before a space shows that the
  // walker remembers the character gap between calls: forgetting it would give 3 + 7 = 10 instead
  // of 7.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // A new walker for each cut, as its state carries over from call to call.
    TTextWalk walk(*map);
    TRecorder r;
    walk.Walk(std::u16string_view(text).substr(0, cut), r);
    walk.Walk(std::u16string_view(text).substr(cut), r);
    EXPECT_EQ(r.Str(), Walk(text)) << "cut at " << cut;
  }
}

TEST(TextWalk, BlankTestAndDotUnit) {
  EXPECT_TRUE(IsBlankText(u""));
  EXPECT_TRUE(IsBlankText(u" \t\r\n "));
  EXPECT_FALSE(IsBlankText(u"  sos  "));
  EXPECT_FALSE(IsBlankText(u"\u00A0"));  // above U+0020: not trimmed
  EXPECT_DOUBLE_EQ(DotMilliseconds(18), 1200.0 / 18);
  // Zero and negative speeds count as 1 WPM, which gives 1200 / 1.
  EXPECT_EQ(DotMilliseconds(0), 1200.0);
  EXPECT_EQ(DotMilliseconds(-5), 1200.0);
  // Only ASCII letters are raised; é and я pass through unchanged.
  EXPECT_EQ(UpCaseMorseText(u"sos \u00e9\u044f"), u"SOS \u00e9\u044f");
}

TEST(SelfTest, TheBuiltMapMatchesRef) {
  const TSelfTestReport r = RunMorseSelfTest();
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Text, "Morse map: OK (all 82 code match)");
}

TEST(SelfTest, ReportsEveryFaultInRefOrder) {
  // A map that lacks Ё, gives A the wrong code, lacks 0 and has an extra key.
  TMorseMap map;
  for (const TMorsePair& p : Ref) {
    // Left out here, these two keys must come back as the "No code" lines.
    if (p.Ch == u'\u0401' || p.Ch == u'0') continue;
    map.Add(p.Ch, p.Ch == u'A' ? "-." : p.Code);
  }
  map.Add(u'+', ".-.-.");
  const TSelfTestReport r = CompareWithRef(map);
  EXPECT_FALSE(r.Ok);
  // The lines follow Ref, where Ё comes after the digits, and the extra "+" is not reported. Ё
  // appears as its two UTF-8 bytes.
  EXPECT_EQ(r.Text,
            "No match:\r\n"
            "\"A\": waiting .-, recieved -.\r\n"
            "No code for \"0\"\r\n"
            "No code for \"\xD0\x81\"\r\n");
}

TEST(SelfTest, AnExtraKeyStillPasses) {
  TMorseMap map;
  for (const TMorsePair& p : Ref) map.Add(p.Ch, p.Code);
  map.Add(u'+', ".-.-.");
  EXPECT_TRUE(CompareWithRef(map).Ok);
}

TEST(NoteName, Table) {
  // The octave is n / 12 - 1 and the remainder picks the name: 61 is 5 x 12 + 1, so "C# 4". The
  // last case is the lowest int32_t, written as a subtraction because 2147483648 does not fit an
  // int.
  const std::pair<int32_t, const char*> cases[] = {
      {-1, "Invalid Note"}, {0, "C -1"}, {11, "B -1"}, {12, "C 0"},  {21, "A 0"},
      {60, "C 4"},          {61, "C# 4"}, {69, "A 4"}, {77, "F 5"},  {108, "C 8"},
      {127, "G 9"},         {128, "Invalid Note"},     {-2147483647 - 1, "Invalid Note"},
  };
  for (auto [n, name] : cases) EXPECT_EQ(GetNoteName(n), name) << n;
}

TEST(NoteName, ParsesNamesWithoutTheSpace) {
  for (int32_t n = 0; n <= 127; ++n) {
    std::string name = GetNoteName(n);
    // GetNoteName puts a space before the octave and the parser refuses one, so "C -1" has to
    // become "C-1" to read back as 0.
    name.erase(name.find(' '), 1);
    EXPECT_EQ(ParseNoteName(name), n) << name;
  }
  EXPECT_EQ(ParseNoteName("f5"), 77);
  // "G#9" would be 10 x 12 + 8 = 128, one past the top note, and "C-2" would be -12.
  for (const char* bad : {"", "H4", "F", "F 5", "E#4", "G#9", "C-2", "C10", "5", "F5x"})
    EXPECT_EQ(ParseNoteName(bad), std::nullopt) << bad;
}
