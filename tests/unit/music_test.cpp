// Morse for musicians and long texts in the core: the grid's note values, its
// ticks and seconds and the stretched gaps; the dah note, the accent and the
// markers in a track; a text split into parts of a length of Morse; and the
// line and column of characters without a code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "midifile/morse_track.h"
#include "morse/errors.h"
#include "morse/grid.h"
#include "morse/sound.h"
#include "morse/text_split.h"
#include "morse/timing.h"
#include "morse/uncoded.h"

using namespace zandrel;

namespace {

TGrid Grid(const char* value, int32_t bpm = 120) {
  TGrid g = ParseGrid(value).value();
  g.BPM = bpm;
  return g;
}

TEST(Grid, ParsesTheNoteValuesAndNamesThemBack) {
  for (const char* v :
       {"1/4", "1/8", "1/16", "1/32", "1/64", "1/4t", "1/16t", "1/64t", "1/4.", "1/8.", "1/64."}) {
    const auto g = ParseGrid(v);
    ASSERT_TRUE(g.has_value()) << v;
    EXPECT_EQ(GridName(*g), v);
  }
  for (const char* v :
       {"", "1/2", "1/12", "1/128", "2/16", "1/16tt", "1/16.t", "16", "1/16 ", "1/016", "t", "."})
    EXPECT_FALSE(ParseGrid(v).has_value()) << v;
}

TEST(Grid, TicksAreWholeOrRefusedNamingTheValueAndThePpq) {
  struct TCase {
    const char* value;
    int32_t ppq;
    int32_t ticks;  // 0: not whole
  };
  const TCase cases[] = {
      {"1/4", 480, 480},  {"1/16", 480, 120}, {"1/64", 480, 30},  {"1/16t", 480, 80},
      {"1/64t", 480, 20}, {"1/4.", 480, 720}, {"1/64.", 480, 45}, {"1/64t", 96, 4},
      {"1/64.", 96, 9},   {"1/32", 100, 0},   {"1/8t", 100, 0},   {"1/16.", 100, 0},
      {"1/8.", 100, 75},  {"1/64", 8, 0},     {"1/64", 16, 1},    {"1/4", 32767, 32767},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at " + std::to_string(c.ppq));
    if (c.ticks != 0) {
      EXPECT_EQ(GridTicks(Grid(c.value), c.ppq), c.ticks);
      continue;
    }
    try {
      GridTicks(Grid(c.value), c.ppq);
      ADD_FAILURE() << "no error";
    } catch (const ERangeError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.value), std::string::npos) << msg;
      EXPECT_NE(msg.find(std::to_string(c.ppq) + " ticks per quarter note"), std::string::npos)
          << msg;
    }
  }
}

TEST(Grid, SecondsAndTheEquivalentSpeed) {
  EXPECT_DOUBLE_EQ(GridSeconds(Grid("1/16", 120)), 0.125);
  EXPECT_DOUBLE_EQ(GridWPM(Grid("1/16", 120)), 9.6);
  EXPECT_NEAR(GridSeconds(Grid("1/8t", 90)), 2.0 / 9, 1e-15);
  EXPECT_DOUBLE_EQ(GridSeconds(Grid("1/4.", 60)), 1.5);
}

// By hand at 1/16 and 120 BPM (9.6 WPM, a dot of 0.125 s): with -e 5 the
// time added is (60 x 9.6 - 37.2 x 5) / (5 x 9.6) = 8.125 s; the character gap
// 3/19 of it is 10.26 dots, up to 11; the word gap 7/19, 23.95 dots, up to 24.
TEST(Grid, FarnsworthGapsRoundUpToWholeDots) {
  struct TCase {
    int32_t e;
    int32_t interChar, interWord;
  };
  for (const TCase& c : {TCase{0, 3, 7}, TCase{5, 11, 24}, TCase{9, 4, 9}, TCase{10, 3, 7}}) {
    const TGridGaps g = GridGapDots(Grid("1/16"), c.e);
    EXPECT_EQ(g.InterCharDots, c.interChar) << c.e;
    EXPECT_EQ(g.InterWordDots, c.interWord) << c.e;
  }
  // In a file, every length is whole dots of the note value in ticks.
  TMidiFileParams p;
  p.Sound.Grid = Grid("1/16");
  p.Sound.FarnsworthWPM = 5;
  const TTickLengths t = ComputeTickLengths(p);
  EXPECT_EQ(t.dotTicks, 120);
  EXPECT_EQ(t.dashTicks, 360);
  EXPECT_EQ(t.interCharTicks, 11 * 120);
  EXPECT_EQ(t.interWordTicks, 24 * 120);
  // MorseSeconds follows the grid, so audio does too.
  const TMorseSeconds s = MorseSeconds(p.Sound);
  EXPECT_DOUBLE_EQ(s.Dot, 0.125);
  EXPECT_DOUBLE_EQ(s.InterChar, 11 * 0.125);
  EXPECT_DOUBLE_EQ(s.InterWord, 24 * 0.125);
}

// The events of a track as (absolute tick, status, data1, data2) for channel
// messages and (tick, FF, type, text) for meta events.
struct TEvent {
  int64_t tick;
  int status;
  int a;
  int b;
  std::string text;
  bool operator==(const TEvent&) const = default;
};

std::vector<TEvent> Events(const TByteArray& bytes) {
  std::vector<TEvent> out;
  std::size_t i = 0;
  int64_t t = 0;
  const auto varlen = [&]() {
    uint32_t v = 0;
    for (;;) {
      const uint8_t b = bytes.at(i++);
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
  };
  while (i < bytes.size()) {
    t += varlen();
    const int status = bytes.at(i++);
    if (status == 0xFF) {
      const int type = bytes.at(i++);
      const uint32_t n = varlen();
      out.push_back({t, status, type, 0,
                     std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(i + n))});
      i += n;
    } else {
      out.push_back({t, status, bytes.at(i), bytes.at(i + 1), ""});
      i += 2;
    }
  }
  return out;
}

TByteArray Track(std::u16string_view text, const TMidiFileParams& p) {
  TStringTextSource source(text);
  return BuildMorseTrackData(source, p);
}

TEST(MusicTrack, DahNoteAndAccentFollowEachSign) {
  TMidiFileParams p;
  p.Sound.DahNote = 74;
  p.Sound.AccentVelocity = 120;
  // A prosign is one sign: its first element only is accented. At 18 WPM a
  // dot is 64 ticks.
  p.Sound.Extended = true;
  const auto ev = Events(Track(u"<AR>", p));
  const std::vector<TEvent> want = {
      {0, 0xFF, 0x51, 0, std::string("\x07\xA1\x20", 3)},
      {0, 0x90, 77, 120, ""},
      {64, 0x80, 77, 0, ""},
      {128, 0x90, 74, 100, ""},
      {320, 0x80, 74, 0, ""},
      {384, 0x90, 77, 100, ""},
      {448, 0x80, 77, 0, ""},
      {512, 0x90, 74, 100, ""},
      {704, 0x80, 74, 0, ""},
      {768, 0x90, 77, 100, ""},
      {832, 0x80, 77, 0, ""},
      {1024, 0xFF, 0x2F, 0, ""},
  };
  EXPECT_EQ(ev, want);
}

TEST(MusicTrack, MarkersHoldEachWordAtItsFirstToneAndChangeNothingElse) {
  TMidiFileParams p;
  p.Markers = true;
  // "\u00e9t\u00e9" starts without a code: its marker goes with the t;
  // "\u00e9" alone never sounds and has no marker.
  const std::u16string text = u"Hi  \u00e9t\u00e9, \u00e9 OK";
  std::vector<TEvent> markers, notes;
  for (const TEvent& e : Events(Track(text, p))) {
    if (e.status == 0xFF && e.a == 0x06)
      markers.push_back(e);
    else if (e.status != 0xFF)
      notes.push_back(e);
  }
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].text, "Hi");
  EXPECT_EQ(markers[1].text, "\xC3\xA9t\xC3\xA9,");
  EXPECT_EQ(markers[2].text, "OK");
  EXPECT_EQ(markers[0].tick, 0);
  // The second marker is at the t's note on: after the 4 + 2 notes of H and i.
  EXPECT_EQ(markers[1].tick, notes[12].tick);
  EXPECT_EQ(notes[12].status, 0x90);
  // The notes are those of the track without markers.
  p.Markers = false;
  std::vector<TEvent> plain;
  for (const TEvent& e : Events(Track(text, p)))
    if (e.status != 0xFF) plain.push_back(e);
  EXPECT_EQ(notes, plain);
}

TEST(MusicTrack, AWordLongerThanAChunkKeepsItsWholeText) {
  TMidiFileParams p;
  p.Markers = true;
  const std::u16string word(10000, u'E');
  const auto ev = Events(Track(u"A " + word + u" B", p));
  std::vector<std::string> markers;
  for (const TEvent& e : ev)
    if (e.status == 0xFF && e.a == 0x06) markers.push_back(e.text);
  // A word is held back up to 4096 code units: the long one's marker has
  // its first 4096 letters, and its rest no marker of its own.
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0], "A");
  EXPECT_EQ(markers[1].size(), 4096u);
  EXPECT_EQ(markers[1].find_first_not_of('E'), std::string::npos);
  EXPECT_EQ(markers[2], "B");
}

TEST(MusicTrack, DefaultsAddNothing) {
  TMidiFileParams p;
  const std::u16string text = u"PARIS paris 73";
  TStringTextSource a(text);
  EXPECT_EQ(BuildMorseTrackData(a, p), BuildMorseTrackData(text, 18, 480, 120, 0, 77, 100, -1));
}

// Reads every part of a split text.
std::vector<std::u16string> Parts(std::u16string_view text, const TMorseSound& sound,
                                  double seconds, std::size_t readSize = 3) {
  TStringTextSource source(text);
  TTextSplitter splitter(source, sound, seconds);
  std::vector<std::u16string> parts;
  while (splitter.NextPart()) {
    std::u16string part;
    std::u16string buf(readSize, u'\0');
    while (const std::size_t n = splitter.Part().Read(buf.data(), buf.size()))
      part.append(buf.data(), n);
    parts.push_back(part);
  }
  return parts;
}

// At 12 WPM a dot is 0.1 s: "EE" lasts 1 + 1 + 1 + 3 = 6 dots to its word gap,
// "E" 4, "T" 6.
TEST(TextSplitter, EndsEachPartAtTheFirstWordGapAfterItsLength) {
  TMorseSound s;
  s.WPM = 12;
  using V = std::vector<std::u16string>;
  // A part ends once 0.5 s have passed at a gap between words.
  EXPECT_EQ(Parts(u"EE E T EE", s, 0.5), (V{u"EE", u"E T", u"EE"}));
  // Never inside a word, however long.
  EXPECT_EQ(Parts(u"EEEEEEEEEE TT", s, 0.5), (V{u"EEEEEEEEEE", u"TT"}));
  // White space of any kind between parts is dropped; a part starts at its word.
  // (the second space after the last E comes once the part has lasted long
  // enough: the part ends before it.)
  EXPECT_EQ(Parts(u"  EE \n\t E  ", s, 0.5), (V{u"EE", u"E "}));
  // Characters without a code are part of a word.
  EXPECT_EQ(Parts(u"E\u00e9E#E E", s, 0.5), (V{u"E\u00e9E#E", u"E"}));
  // One part when the text is short; none when it is blank.
  EXPECT_EQ(Parts(u"EE E", s, 60), (V{u"EE E"}));
  EXPECT_EQ(Parts(u"   ", s, 60), V{});
  // Read in any size, the parts are the same.
  const std::u16string text = u"PARIS PARIS PARIS PARIS PARIS PARIS";
  const V whole = Parts(text, s, 7.0, 1);
  EXPECT_EQ(whole.size(), 3u);  // PARIS is 5 s with its word gap
  for (const std::size_t size : {2u, 5u, 6u, 100u}) EXPECT_EQ(Parts(text, s, 7.0, size), whole);
  // Prosigns are timed as one sign, and never cut.
  s.Extended = true;
  EXPECT_EQ(Parts(u"<AR> <AR> E", s, 1.0, 2), (V{u"<AR>", u"<AR>", u"E"}));
}

TEST(TextSplitter, PartNamesHaveThreeDigitsOrMore) {
  EXPECT_EQ(SplitPartName("book.mp3", 1), "book-001.mp3");
  EXPECT_EQ(SplitPartName("dir/book.mid", 42), std::filesystem::path("dir") / "book-042.mid");
  EXPECT_EQ(SplitPartName("book", 999), "book-999");
  EXPECT_EQ(SplitPartName("book.x.wav", 1000), "book.x-1000.wav");
}

TEST(TextSplitter, AFailedPartNamesTheFilesCompletedBeforeIt) {
  TMorseSound s;
  s.WPM = 12;
  TStringTextSource source(u"EE EE EE EE");
  std::vector<std::string> written;
  try {
    WriteSplitSet(source, s, 0.5, "set.mid", [&](const std::filesystem::path& name, TTextSource&) {
      if (written.size() == 2) throw EWriteError("cannot write '" + name.string() + "'");
      written.push_back(name.string());
    });
    ADD_FAILURE() << "no error";
  } catch (const EZandrelError& e) {
    EXPECT_STREQ(e.what(),
                 "cannot write 'set-003.mid'; completed before it: 'set-001.mid' to "
                 "'set-002.mid' (2 files)");
  }
}

TEST(Uncoded, LineAndColumnInATextOfSeveralLines) {
  // Each kind of run: ASCII (counted eight at a time), a line feed inside a
  // run, non-ASCII code units, a character outside the BMP (one column).
  const std::u16string text = u"ABCDEFGHIJ\nKLMNOPQRSTUV WXYZ\r\n\U0001F600\u00e9 # \u00e9\nabc";
  for (const bool extended : {false, true}) {
    TMorseSound s;
    s.Extended = extended;
    TStringTextSource source(text);
    const TUncodedReport r = ScanUncoded(source, s);
    EXPECT_TRUE(r.MultiLine);
    ASSERT_GE(r.Chars.size(), 2u);
    EXPECT_EQ(r.Chars[0].CodePoint, 0x1F600u);
    EXPECT_EQ(r.Chars[0].Line, 3u);
    EXPECT_EQ(r.Chars[0].Column, 1u);
    if (!extended) {
      EXPECT_EQ(r.Chars[1].CodePoint, 0xE9u);
      EXPECT_EQ(r.Chars[1].Line, 3u);
      EXPECT_EQ(r.Chars[1].Column, 2u);
      EXPECT_EQ(r.Chars[1].Count, 2u);
      EXPECT_EQ(r.Chars[2].CodePoint, u'#');
      EXPECT_EQ(r.Chars[2].Column, 4u);
    }
  }
  // A line feed at every place of a block of eight, and two in one block.
  for (std::size_t at = 0; at < 20; ++at) {
    std::u16string t(at, u'E');
    t += u"\nTT\nE E E";
    t += std::u16string(at % 7, u' ');
    t += u'#';
    TStringTextSource source(t);
    const TUncodedReport r = ScanUncoded(source, TMorseSound{});
    ASSERT_EQ(r.Chars.size(), 1u) << at;
    EXPECT_EQ(r.Chars[0].Line, 3u) << at;
    EXPECT_EQ(r.Chars[0].Column, 6 + at % 7) << at;
    EXPECT_EQ(r.Signs, at + 5) << at;
  }
  // A line feed at the very end leaves a text of one line.
  TStringTextSource one(u"AB #\n");
  EXPECT_FALSE(ScanUncoded(one, TMorseSound{}).MultiLine);
}

}  // namespace
