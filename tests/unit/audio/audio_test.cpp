// The audio core: tones and silences on the sample clock, the shape of the
// tone, the renderer's blocks, and the checks before a file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/live_tone_engine.h"
#include "audio/morse_schedule.h"
#include "audio/tone_renderer.h"
#include "morse/errors.h"
#include "morse/morse_length.h"

namespace zandrel {
namespace {

// The elements of a text by the test's own walk: a tone or silence of each
// kind, with the kinds' lengths in seconds summed from the start (in long
// double, a different order of work from the schedule's), each edge rounded.
std::vector<TAudioElement> Expected(const std::u16string& text, const TMorseSeconds& s,
                                    double rate) {
  const std::u16string letters[] = {u"E", u"T", u"S", u"O", u"P", u"A", u"R", u"I"};
  const char* codes[] = {".", "-", "...", "---", ".--.", ".-", ".-.", ".."};
  std::vector<TAudioElement> out;
  long double t = 0;
  bool afterChar = false;
  const auto add = [&](bool tone, long double seconds) {
    t += seconds;
    const int64_t end = std::llround(static_cast<double>(t * rate));
    if (!tone && !out.empty() && !out.back().Tone)
      out.back().End = end;
    else
      out.push_back({tone, end});
  };
  for (const char16_t ch : text) {
    const char* code = nullptr;
    for (std::size_t i = 0; i < std::size(letters); ++i)
      if (letters[i][0] == ch) code = codes[i];
    if (code == nullptr) {
      add(false, afterChar ? s.InterWord - s.InterChar : s.InterWord);
      afterChar = false;
      continue;
    }
    for (const char* c = code; *c != 0; ++c) {
      add(true, *c == '.' ? s.Dot : s.Dash);
      add(false, s.Intra);
    }
    add(false, s.InterChar - s.Intra);
    afterChar = true;
  }
  // The sound ends with a word gap.
  if (afterChar) add(false, s.InterWord - s.InterChar);
  return out;
}

std::vector<TAudioElement> Scheduled(const std::u16string& text, const TMorseSeconds& s,
                                     double rate) {
  TStringTextSource source(text);
  TMorseSchedule schedule(source, s, rate);
  std::vector<TAudioElement> out;
  TAudioElement e;
  while (schedule.Next(e)) out.push_back(e);
  return out;
}

void ExpectSameEdges(const std::vector<TAudioElement>& got, const std::vector<TAudioElement>& want,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Tone, want[i].Tone) << what << ", element " << i;
    // Within one sample: the two sums may round a tie differently.
    EXPECT_LE(std::llabs(got[i].End - want[i].End), 1) << what << ", element " << i;
  }
}

// Speeds from MorseSeconds, and lengths made by hand the way an effective
// (Farnsworth) speed stretches the gaps: none of them a whole number of
// samples, at rates where a dot is and is not whole.
TEST(MorseSchedule, EveryEdgeOnTheSampleNearestItsTime) {
  const std::u16string text = u"PARIS  SOS TEST OPERA ";
  for (const int wpm : {5, 18, 40}) {
    TMorseSound sound;
    sound.WPM = wpm;
    for (const double rate : {44100.0, 8000.0, 11025.0})
      ExpectSameEdges(Scheduled(text, MorseSeconds(sound), rate),
                      Expected(text, MorseSeconds(sound), rate),
                      std::to_string(wpm) + " WPM at " + std::to_string(rate));
  }
  // 18 WPM characters at 10 WPM overall: the character and word gaps stretched.
  const TMorseSeconds farnsworth{0.0666667, 0.2, 0.0666667, 0.4571429, 1.0666667};
  for (const double rate : {44100.0, 48000.0, 8000.0})
    ExpectSameEdges(Scheduled(text, farnsworth, rate), Expected(text, farnsworth, rate),
                    "hand-made gaps at " + std::to_string(rate));
  // An effective speed given on the sound: the schedule follows MorseSeconds,
  // whatever it makes of it.
  TMorseSound slow;
  slow.WPM = 20;
  slow.FarnsworthWPM = 10;
  ExpectSameEdges(Scheduled(text, MorseSeconds(slow), 44100),
                  Expected(text, MorseSeconds(slow), 44100), "FarnsworthWPM 10 at 20 WPM");
}

// Hours of text: the last edge is where whole units put it, not where the
// rounding of every element would have drifted (a dot of 533 1/3 samples).
TEST(MorseSchedule, NoDriftOverHours) {
  std::u16string text;
  for (int i = 0; i < 100000; ++i) text += u"E ";
  TMorseSound sound;  // 18 WPM
  TStringTextSource source(text);
  const int64_t total = MorseSampleCount(source, sound, 8000);
  // Each "E " is 1 + 1 + 2 + 4 = 8 units of 1600/3 samples.
  const int64_t units = 8LL * 100000;
  EXPECT_EQ(total, (units * 1600 + 1) / 3);
}

// The sound's effective speed and table reach the samples: "<AR> é" at 20 WPM
// with gaps as at 10 is 24 dots of tones and symbol gaps (.-.-. and ..-..) and
// two stretched word gaps, the space and the end (ta = 4.14 s: 7 nineteenths
// of it each), as one prosign and one accented letter.
TEST(MorseSchedule, FollowsFarnsworthAndTheExtendedTable) {
  TMorseSound sound;
  sound.WPM = 20;
  sound.FarnsworthWPM = 10;
  sound.Extended = true;
  TStringTextSource source(u"<AR> \u00e9");
  const double seconds = 24 * 0.06 + 7 * 4.14 / 19 + 7 * 4.14 / 19;
  EXPECT_EQ(MorseSampleCount(source, sound, 44100), std::llround(seconds * 44100));
  // Without the table the same text has no prosign and no é: other lengths.
  sound.Extended = false;
  TStringTextSource plain(u"<AR> \u00e9");
  EXPECT_NE(MorseSampleCount(plain, sound, 44100), std::llround(seconds * 44100));
}

// The silence after the last tone, in dots at 20 WPM (a dot of 60 ms, 480
// samples at 8000 Hz): a text that ends on a character ends with a word gap (7
// dots), a text that ends on spaces as they make it; the live tone keeps the
// character gap (3) the walk reports.
TEST(MorseSchedule, EndsWithAWordGapAfterTheLastTone) {
  struct TRow {
    std::u16string Text;
    ETrailingGap Gap;
    int64_t Dots;
  };
  const TRow rows[] = {
      {u"E", ETrailingGap::Word, 7},      {u"E E", ETrailingGap::Word, 7},
      {u"E ", ETrailingGap::Word, 7},     {u"E  ", ETrailingGap::Word, 14},
      {u"E", ETrailingGap::Character, 3}, {u"E ", ETrailingGap::Character, 7},
  };
  TMorseSound sound;
  sound.WPM = 20;
  for (const TRow& row : rows) {
    TStringTextSource source(row.Text);
    TMorseSchedule schedule(source, sound, 8000);
    schedule.SetTrailingGap(row.Gap);
    std::vector<TAudioElement> all;
    TAudioElement e;
    while (schedule.Next(e)) all.push_back(e);
    ASSERT_GE(all.size(), 2u);
    const TAudioElement& last = all.back();
    EXPECT_FALSE(last.Tone);
    EXPECT_EQ(last.End - all[all.size() - 2].End, row.Dots * 480)
        << "'" << std::string(row.Text.begin(), row.Text.end()) << "'";
  }
  // A file's length counts the word gap too.
  TStringTextSource e(u"E");
  EXPECT_EQ(MorseSampleCount(e, sound, 8000), 8 * 480);
}

std::vector<float> Render(const std::u16string& text, const TToneParams& p, std::size_t block) {
  TStringTextSource source(text);
  TToneRenderer r(source, p);
  std::vector<float> out;
  std::vector<float> buf(block);
  while (const std::size_t n = r.Render(buf.data(), buf.size()))
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// The same samples whatever the size of the blocks asked for.
TEST(ToneRenderer, BlocksDoNotChangeTheSound) {
  TToneParams p;
  p.Sound.WPM = 40;
  p.SampleRate = 8000;
  const std::vector<float> whole = Render(u"SOS TEST", p, 1 << 16);
  for (const std::size_t block : {1u, 97u, 4096u}) EXPECT_EQ(Render(u"SOS TEST", p, block), whole);
}

// Every tone starts at phase 0 on its first sample and sounds to its last; the
// silences are exact zeros; the rise and fall are mirror images within the
// volume, and a tone shorter than a rise and a fall still rises and falls.
TEST(ToneRenderer, TonesOnTheirSamples) {
  for (const double rise : {0.005, 0.0, 0.1}) {
    TToneParams p;
    p.Sound.WPM = 40;
    p.RiseSeconds = rise;
    p.Volume = 0.8;
    const std::vector<float> x = Render(u"PARIS", p, 1000);
    const std::vector<TAudioElement> edges = Scheduled(u"PARIS", MorseSeconds(p.Sound), 44100);
    ASSERT_EQ(static_cast<int64_t>(x.size()), edges.back().End);
    int64_t start = 0;
    for (const TAudioElement& e : edges) {
      if (!e.Tone) {
        for (int64_t k = start; k < e.End; ++k) ASSERT_EQ(x[static_cast<std::size_t>(k)], 0.0f);
      } else {
        EXPECT_EQ(x[static_cast<std::size_t>(start)], 0.0f) << "rise " << rise;
        EXPECT_NE(x[static_cast<std::size_t>(start + 1)], 0.0f) << "rise " << rise;
        EXPECT_NE(x[static_cast<std::size_t>(e.End - 1)], 0.0f) << "rise " << rise;
        for (int64_t k = start; k < e.End; ++k)
          ASSERT_LE(std::fabs(x[static_cast<std::size_t>(k)]), 0.8f + 1e-6f);
      }
      start = e.End;
    }
  }
}

// Keyed tones at their times sound as the text's tones do: the same samples
// for the same edges, a word gap after the last, whatever the blocks; a tone
// that overlaps the one before it starts where that one ends.
TEST(TimedToneRenderer, KeyedTonesSoundAsTheTextsTones) {
  TToneParams p;
  p.Sound.WPM = 40;
  p.SampleRate = 8000;  // 125 us a sample: the edges are exact in microseconds
  const std::vector<float> text = Render(u"PARIS", p, 4096);
  std::vector<TTimedTone> tones;
  int64_t start = 0;
  for (const TAudioElement& e : Scheduled(u"PARIS", MorseSeconds(p.Sound), 8000)) {
    if (e.Tone) tones.push_back({1'000'000 + start * 125, 1'000'000 + e.End * 125});
    start = e.End;
  }
  for (const std::size_t block : {1u, 333u, 1u << 16}) {
    TTimedToneRenderer r(tones, p);
    EXPECT_EQ(r.Samples(), static_cast<int64_t>(text.size()));
    std::vector<float> out, buf(block);
    while (const std::size_t n = r.Render(buf.data(), buf.size()))
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(out, text) << "blocks of " << block;
  }
  TTimedToneRenderer overlapping({{0, 10'000}, {5'000, 20'000}, {30'000, 30'000}}, p);
  std::vector<float> out(static_cast<std::size_t>(overlapping.Samples()));
  ASSERT_EQ(overlapping.Render(out.data(), out.size()), out.size());
  EXPECT_EQ(out[80], 0.0f);  // the second tone starts at phase 0 where the first ends
  EXPECT_NE(out[81], 0.0f);
  EXPECT_NE(out[159], 0.0f);  // and ends at 20 ms
  EXPECT_EQ(out[160], 0.0f);
  EXPECT_EQ(out[240], 0.0f);  // a tone of no length lasts one sample, at phase 0
  EXPECT_EQ(out.size(), 241u + 7 * 240u);
  EXPECT_THROW(TTimedToneRenderer({},
                                  [] {
                                    TToneParams bad;
                                    bad.Volume = 2;
                                    return bad;
                                  }()),
               ERangeError);
}

// The live tone keyed on a virtual clock: a change sounds at the start of the
// next block; changes within one block keep their spacing; a change that
// comes after the queue ran dry is not held back by the time of the one
// before it; a tone starts at phase 0 and never jumps (no click), also when it
// is keyed again while it falls.
TEST(LiveToneEngine, KeyedOnAVirtualClock) {
  TToneParams p;
  p.SampleRate = 8000;  // 8 samples a millisecond
  TLiveToneEngine tone(p);
  const std::size_t rise = static_cast<std::size_t>(tone.RiseSamples());
  ASSERT_EQ(rise, 40u);
  std::vector<float> out(400);
  tone.Render(out.data(), out.size());
  EXPECT_EQ(out, std::vector<float>(400, 0.0f)) << "silence before a press";

  // Pressed and released 10 ms apart, both before the block: a tone of 80
  // samples from the block's start, then its fall.
  tone.Key(true, 1'000'000);
  tone.Key(false, 1'010'000);
  tone.Render(out.data(), out.size());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NE(out[1], 0.0f);
  EXPECT_GT(std::fabs(out[79]) + std::fabs(out[78]), 0.0f);
  for (std::size_t k = 80 + rise; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
  // The fall begins at sample 80: the envelope is at its top there.
  float peak = 0;
  for (std::size_t k = 60; k < 80; ++k) peak = std::max(peak, std::fabs(out[k]));
  EXPECT_NEAR(peak, p.Volume, 0.05);

  // A press long after (on the keying clock) sounds at the next block's start.
  tone.Key(true, 9'000'000);
  tone.Render(out.data(), 100);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NE(out[1], 0.0f);
  // Released and pressed again within the fall: it rises from where it is.
  tone.Key(false, 9'100'000);
  tone.Key(true, 9'102'000);
  tone.Key(false, 9'150'000);
  std::vector<float> more(800);
  tone.Render(more.data(), more.size());
  const double step = 2 * std::numbers::pi * p.Frequency() / p.SampleRate;
  const double most = p.Volume * (step + std::numbers::pi / static_cast<double>(rise)) + 1e-6;
  float last = out[99];
  for (std::size_t k = 0; k < more.size(); ++k) {
    ASSERT_LE(std::fabs(more[k] - last), most) << "a jump at " << k;
    last = more[k];
  }
  EXPECT_NE(more[16 + 20], 0.0f);  // pressed again 2 ms (16 samples) after the release
  for (std::size_t k = 400 + rise; k < more.size(); ++k) ASSERT_EQ(more[k], 0.0f) << k;
  EXPECT_FALSE(tone.KeyDown());
}

TEST(ToneRenderer, FrequencyOfTheNote) {
  EXPECT_NEAR(NoteFrequency(77), 698.456, 0.001);
  EXPECT_DOUBLE_EQ(NoteFrequency(69), 440.0);
  TToneParams p;
  EXPECT_NEAR(p.Frequency(), 698.456, 0.001);
  p.ToneHz = 600;
  EXPECT_EQ(p.Frequency(), 600);
}

TEST(ToneRenderer, SettingsOutOfRangeAreRefused) {
  struct TCase {
    void (*Change)(TToneParams&);
    const char* Message;
  };
  const TCase cases[] = {
      {[](TToneParams& p) { p.SampleRate = 7999; }, "sample rate 7999 Hz is out of range"},
      {[](TToneParams& p) { p.SampleRate = 192001; }, "out of range (8000 to 192000)"},
      {[](TToneParams& p) { p.ToneHz = 19; }, "tone 19 Hz is out of range"},
      {[](TToneParams& p) {
         p.SampleRate = 8000;
         p.ToneHz = 4000;
       },
       "below half the sample rate"},
      {[](TToneParams& p) {
         p.Sound.NoteNumber = 127;
         p.SampleRate = 8000;
       },
       "tone 12543.9 Hz"},
      {[](TToneParams& p) { p.RiseSeconds = -0.001; }, "rise -1 ms"},
      {[](TToneParams& p) { p.RiseSeconds = 0.2; }, "rise 200 ms"},
      {[](TToneParams& p) { p.Volume = 1.5; }, "volume 1.5"},
      {[](TToneParams& p) { p.Volume = std::nan(""); }, "volume"},
  };
  for (const TCase& c : cases) {
    TToneParams p;
    c.Change(p);
    try {
      CheckToneParams(p);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const ERangeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(CheckToneParams(TToneParams{}));
}

TEST(AudioFile, FormatFromNameAndSuffix) {
  EXPECT_EQ(AudioFormatFromPath("a.wav"), EAudioFormat::Wav);
  EXPECT_EQ(AudioFormatFromPath("dir.x/a.FLAC"), EAudioFormat::Flac);
  EXPECT_EQ(AudioFormatFromPath("a.oga"), EAudioFormat::Ogg);
  EXPECT_EQ(AudioFormatFromPath("a.Opus"), EAudioFormat::Opus);
  EXPECT_EQ(AudioFormatFromPath("a.mp3"), EAudioFormat::Mp3);
  for (const char* other : {"a.mid", "a", "wav", ".wav.", "a.wav.mid", "a.aiff"})
    EXPECT_FALSE(AudioFormatFromPath(other)) << other;
  EXPECT_EQ(AudioFormatByName("OGG"), EAudioFormat::Ogg);
  EXPECT_FALSE(AudioFormatByName("vorbis"));
}

// A format that cannot take the rate, and a folder that does not exist: an
// error before anything is written, and nothing left.
TEST(AudioFile, RefusedBeforeAnythingIsWritten) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zandrel-audio-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  TStringTextSource text(u"SOS");
  TAudioFileParams p;
  p.Format = EAudioFormat::Opus;
  EXPECT_THROW(ExportMorseAudioFile(dir / "a.opus", text, p), ERangeError);
  p.Format = EAudioFormat::Mp3;
  p.Tone.SampleRate = 96000;
  EXPECT_THROW(ExportMorseAudioFile(dir / "a.mp3", text, p), ERangeError);
  p.Format = EAudioFormat::Flac;
  p.Tone.SampleRate = 44100;
  EXPECT_THROW(ExportMorseAudioFile(dir / "none" / "a.flac", text, p), EFCreateError);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // And one that works, with its progress reaching the total.
  int64_t last = -1, total = 0;
  ExportMorseAudioFile(dir / "a.flac", text, p, [&](int64_t done, int64_t all) {
    last = done;
    total = all;
  });
  EXPECT_EQ(last, total);
  EXPECT_GT(std::filesystem::file_size(dir / "a.flac"), 100u);
  std::filesystem::remove_all(dir);
}

// The timing module's length of a text in samples is where the schedule's last
// element ends, for every speed, effective speed, table and rate.
TEST(MorseLength, SamplesAreWhereTheScheduleEnds) {
  struct TCase {
    int32_t wpm, farnsworth;
    bool extended;
    double rate;
    std::u16string text;
  };
  const TCase cases[] = {
      {18, 0, false, 44100, u"SOS"},
      {20, 10, false, 44100, u"CQ CQ DE  K1ABC?"},
      {5, 0, false, 8000, u"PARIS PARIS"},
      {60, 13, false, 48000, u"THE QUICK BROWN FOX 1234567890"},
      {25, 0, true, 22050, u"<SK> \u00e9\u00df=+ <AR"},
      {18, 0, false, 44100, u""},
  };
  for (const TCase& c : cases) {
    TMidiFileParams p;
    p.Sound.WPM = c.wpm;
    p.Sound.FarnsworthWPM = c.farnsworth;
    p.Sound.Extended = c.extended;
    TStringTextSource a(c.text);
    TStringTextSource b(c.text);
    EXPECT_EQ(MeasureMorse(a, p, c.rate).Samples, MorseSampleCount(b, p.Sound, c.rate))
        << c.wpm << "/" << c.farnsworth << " WPM at " << c.rate;
  }
}

}  // namespace
}  // namespace zandrel
