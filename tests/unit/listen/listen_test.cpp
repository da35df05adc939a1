/*
 * Checks the listening chain stage by stage against Morse whose exact timing is known. Code
 * strings become tone and gap lengths in dots, which go straight to the text decoder or are
 * rendered as a keyed sine. The samples feed the pitch search, or the narrow detector, whose
 * amplitudes go one at a time into the keying stage that reports each tone's start and end.
 * Decoder and keying stage both need Finish after their last input, before the results are read. A
 * separate table checks how audio files are told from others by their first bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "listen/audio_signature.h"
#include "listen/tone_detector.h"
#include "morse/morse_decoder.h"

namespace zandrel {
namespace {

// Tone and gap lengths in dots for a text's codes ("." and "-", ' ' between
// signs, '/' between words).
std::vector<std::pair<bool, double>> Keying(const std::string& codes, double charGap = 3,
                                            double wordGap = 7) {
  std::vector<std::pair<bool, double>> out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char c = codes[i];
    if (c == '.' || c == '-') {
      // The one-dot gap goes in just between two marks of the same sign; a separator brings its
      // own gap instead. ".- ." becomes tone 1, gap 1, tone 3, gap 3, tone 1. No gap follows the
      // last tone.
      if (!out.empty() && out.back().first) out.push_back({false, 1});
      out.push_back({true, c == '.' ? 1.0 : 3.0});
    } else {
      out.push_back({false, c == ' ' ? charGap : wordGap});
    }
  }
  return out;
}

// The core decoder as a detector drives it: told the dot (and the gap between
// signs) it heard at the start.
std::string Decode(const std::vector<std::pair<bool, double>>& keying, double dot,
                   TMorseDecoder::TOptions o) {
  TMorseDecoder d(o);
  for (const auto& [tone, len] : keying) (tone ? d.Tone(len * dot) : d.Gap(len * dot));
  // The keying ends on a tone, with no gap to close the last sign, so Finish has to complete it
  // before the text is taken.
  d.Finish();
  return d.TakeText();
}

const char* const PARIS = ".--. .- .-. .. .../-.-. --.-/...-- ...--";  // PARIS CQ 33

TEST(DecoderWithHints, ReadsExactTimingAtAnySpeed) {
  // At 1.2 seconds per dot and WPM these are 60, 20 and 5 WPM.
  for (double dot : {0.02, 0.06, 0.24}) {
    TMorseDecoder::TOptions o;
    o.dotHint = dot;
    EXPECT_EQ(Decode(Keying(PARIS), dot, o), "PARIS CQ 33") << dot;
  }
}

TEST(DecoderWithHints, FollowsFarnsworthGapsGivenAsHints) {
  TMorseDecoder::TOptions o;
  o.dotHint = 0.05;
  // The gap between signs is 15 dots, or 0.75 s, longer than a normal word gap of 7. Without the
  // hint each sign would look like a word; the word gap of 35 keeps the usual 3 to 7 ratio.
  o.charGapHint = 15 * 0.05;
  EXPECT_EQ(Decode(Keying(PARIS, 15, 35), 0.05, o), "PARIS CQ 33");
}

TEST(DecoderWithHints, FollowsASpeedThatDrifts) {
  // The same words ten times, each a little faster: 15 WPM to about 25.
  TMorseDecoder::TOptions o;
  o.dotHint = 1.2 / 15;
  TMorseDecoder d(o);
  std::string want;
  double dot = 1.2 / 15;
  for (int round = 0; round < 10; ++round) {
    for (const auto& [tone, len] : Keying(PARIS)) (tone ? d.Tone(len * dot) : d.Gap(len * dot));
    // Keying leaves no gap at its end, so without this the last sign of one round would run into
    // the first of the next.
    d.Gap(7 * dot);
    want += (round ? " " : "") + std::string("PARIS CQ 33");
    // Nine steps separate the first round from the last: 0.945 to the ninth is about 0.6, so the
    // dot shrinks from 80 to about 48 ms. The hint fits just the start.
    dot *= 0.945;
  }
  d.Finish();
  EXPECT_EQ(d.TakeText(), want);
}

TEST(DecoderWithHints, GivesASignWithoutACharacterAsItsCode) {
  TMorseDecoder::TOptions o;
  o.dotHint = 0.06;
  // The unknown sign is given in angle brackets and reading goes on: the E follows without a
  // space, since the gap was one between signs.
  EXPECT_EQ(Decode(Keying("...-.-.- ."), 0.06, o), "<...-.-.->E");
}

// A keyed sine: tones and gaps in seconds, at rate, with noise-free edges.
std::vector<float> Sine(const std::vector<std::pair<bool, double>>& keying, double dot, double hz,
                        int rate) {
  std::vector<float> s;
  for (const auto& [tone, len] : keying) {
    const auto n = static_cast<std::size_t>(std::lround(len * dot * rate));
    for (std::size_t i = 0; i < n; ++i) {
      // Time runs from the start of the stream, not of the tone, so the tones are pieces of one
      // steady sine, as from a keyed oscillator.
      const double t = static_cast<double>(s.size()) / rate;
      s.push_back(tone ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * t)) : 0);
    }
  }
  // Half a second of silence lets the detector's window move past the last tone, so that its end
  // can be seen.
  s.resize(s.size() + static_cast<std::size_t>(rate / 2), 0.0f);
  return s;
}

TEST(Spectrum, FindsThePitchOfAKeyedTone) {
  for (const auto& [hz, rate] : {std::pair{160.0, 8000}, {700.0, 44100}, {1500.0, 22050}}) {
    const std::vector<float> s = Sine(Keying(PARIS), 0.06, hz, rate);
    TSpectrum spectrum(rate);
    spectrum.Add(s.data(), s.size());
    const TSpectrum::TPeak peak = spectrum.Strongest(MIN_PITCH_HZ, MAX_PITCH_HZ);
    // The strongest place in a spectrum need not be a tone, so its strength is checked apart from
    // its pitch.
    EXPECT_TRUE(spectrum.Strong(peak)) << hz;
    EXPECT_NEAR(peak.Hz, hz, 2.0) << hz;
  }
}

TEST(Spectrum, HearsNoLineInSilence) {
  const std::vector<float> s(44100 * 2, 0.0f);
  TSpectrum spectrum(44100);
  spectrum.Add(s.data(), s.size());
  EXPECT_FALSE(spectrum.Strong(spectrum.Strongest(MIN_PITCH_HZ, MAX_PITCH_HZ)));
}

TEST(Detector, PlacesTheEdgesOfACleanToneWithinTwoMilliseconds) {
  const int rate = 8000;
  const double dot = 0.06;
  const auto keying = Keying("-.-. --.-");
  const std::vector<float> s = Sine(keying, dot, 700, rate);
  // The window is 0.8 of a dot, about 48 ms. Longer than a dot, it would never lie wholly inside a
  // one-dot gap.
  TNarrowDetector det(rate, 700, static_cast<int>(0.8 * dot / 0.001));
  TKeying::TParams p;
  p.FrameSeconds = det.FrameSeconds();
  p.Window = det.Window();
  p.Noise = 0;
  p.Tone = 0.25;  // the sine's amplitude after mixing down: half its peak
  p.MinTone = p.MinGap = 0.35 * dot;
  // So long a time keeps the tone level practically at the value given above, which is right for a
  // tone of constant strength.
  p.LevelSeconds = 1e9;
  std::vector<std::pair<double, double>> heard;
  TKeying key(p, [&heard](double a, double b) { heard.push_back({a, b}); });
  det.Add(s.data(), s.size(), [&key](double a) { key.Amplitude(a); });
  key.Finish();
  std::vector<std::pair<double, double>> truth;
  double t = 0;
  for (const auto& [tone, len] : keying) {
    if (tone) truth.push_back({t, t + len * dot});
    t += len * dot;
  }
  // An assertion that stops the test, because the loop below indexes both lists by the length of
  // one.
  ASSERT_EQ(heard.size(), truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    EXPECT_NEAR(heard[i].first, truth[i].first, 0.002) << i;
    EXPECT_NEAR(heard[i].second, truth[i].second, 0.002) << i;
  }
}

// A tone that sinks by 10 dB within a second and a half, over a little noise:
// the tone level follows it down, so that no element is lost in the fade.
TEST(Detector, FollowsAToneThatFades) {
  const int rate = 8000;
  const double dot = 0.06;
  const auto keying = Keying(std::string(PARIS) + "/" + PARIS + "/" + PARIS);
  std::vector<float> s = Sine(keying, dot, 700, rate);
  uint32_t seed = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // Full strength for 2 s, then a straight line down to 0.316, which is -10 dB, at 3.5 s, and
    // level from there. Halfway, at 2.75 s, the gain is 0.658.
    s[i] = static_cast<float>(s[i] * (t < 2 ? 1.0 : t < 3.5 ? 1 - 0.684 * (t - 2) / 1.5 : 0.316));
    // Unsigned arithmetic wraps by definition, so the noise is the same in each run.
    seed = seed * 1664525u + 1013904223u;  // noise 40 dB under the tone's peak
    s[i] += static_cast<float>(0.01 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5));
  }
  TNarrowDetector det(rate, 700, static_cast<int>(0.8 * dot / 0.001));
  TKeying::TParams p;
  p.FrameSeconds = det.FrameSeconds();
  p.Window = det.Window();
  p.Noise = 0.001;
  p.Tone = 0.25;
  p.MinTone = p.MinGap = 0.35 * dot;
  // Four dots are 0.24 s, short against the 1.5 s of the fade, so the level can keep up with it.
  p.LevelSeconds = 4 * dot;
  // Eight dots, one more than the longest gap, so that a stretch of this length does not fall
  // wholly into silence between words.
  p.EnvelopeFrames = static_cast<int>(8 * dot / p.FrameSeconds);
  std::size_t heard = 0;
  TKeying key(p, [&heard](double, double) { ++heard; });
  det.Add(s.data(), s.size(), [&key](double a) { key.Amplitude(a); });
  key.Finish();
  std::size_t tones = 0;
  for (const auto& k : keying) tones += k.first ? 1 : 0;
  EXPECT_EQ(heard, tones);  // without following the fade: 90 of 96
}

TEST(AudioSignature, TellsAudioContainersFromMidiAndText) {
  struct TCase {
    const char* Head;
    std::size_t Size;
    bool Audio;
  };
  // FF FB begins an MPEG audio frame. FF E0 has the sync bits too, but its layer bits are zero, a
  // reserved value, so the sync alone must not be enough.
  for (const TCase& c : {TCase{"RIFF", 4, true},
                         {"fLaC", 4, true},
                         {"OggS", 4, true},
                         {"ID3\x04", 4, true},
                         {"\xFF\xFB", 2, true},
                         {"MThd", 4, false},
                         {"hell", 4, false},
                         {"\xFF\xE0", 2, false},
                         {"", 0, false}})
    EXPECT_EQ(LooksLikeAudio(reinterpret_cast<const uint8_t*>(c.Head), c.Size), c.Audio) << c.Head;
}

}  // namespace
}  // namespace zandrel
