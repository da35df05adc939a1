#include "audio/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "morse/errors.h"
#include "morse/timing.h"

namespace zandrel {

namespace {

// Tones of different lengths kept at once (dots, dashes, and their one-sample
// neighbours when an edge rounds the other way, with room to spare).
constexpr std::size_t CACHED_TONES = 16;

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

double NoteFrequency(int32_t note) {
  return 440.0 * std::exp2((note - 69) / 12.0);
}

double ElementFrequency(const TToneParams& params, bool dash) {
  const double hz = params.Frequency();
  if (!dash || params.Sound.DahNote < 0) return hz;
  return hz * std::exp2((params.Sound.DahNote - params.Sound.NoteNumber) / 12.0);
}

void CheckToneParams(const TToneParams& p) {
  if (p.SampleRate < MIN_SAMPLE_RATE || p.SampleRate > MAX_SAMPLE_RATE)
    throw ERangeError("sample rate " + std::to_string(p.SampleRate) + " Hz is out of range (" +
                      std::to_string(MIN_SAMPLE_RATE) + " to " + std::to_string(MAX_SAMPLE_RATE) +
                      ")");
  const double hz = p.Frequency();
  if (!(hz >= MIN_TONE_HZ) || !(hz < p.SampleRate / 2.0))
    throw ERangeError("tone " + Number(hz) + " Hz is out of range (" + Number(MIN_TONE_HZ) +
                      " Hz to below half the sample rate, " + Number(p.SampleRate / 2.0) + " Hz)");
  const double dahHz = ElementFrequency(p, true);
  if (!(dahHz >= MIN_TONE_HZ) || !(dahHz < p.SampleRate / 2.0))
    throw ERangeError("the dashes' tone " + Number(dahHz) + " Hz is out of range (" +
                      Number(MIN_TONE_HZ) + " Hz to below half the sample rate, " +
                      Number(p.SampleRate / 2.0) + " Hz)");
  if (!(p.RiseSeconds >= 0) || !(p.RiseSeconds <= MAX_RISE_SECONDS))
    throw ERangeError("rise " + Number(p.RiseSeconds * 1000) + " ms is out of range (0 to " +
                      Number(MAX_RISE_SECONDS * 1000) + " ms)");
  if (!(p.Volume >= 0) || !(p.Volume <= 1))
    throw ERangeError("volume " + Number(p.Volume) + " is out of range (0 to 1)");
  const TBandConditions& b = p.Band;
  if (b.Noise && !(b.SnrDb >= -60 && b.SnrDb <= 100))
    throw ERangeError("SNR " + Number(b.SnrDb) + " dB is out of range (-60 to 100 dB)");
  if (!(b.FadingDb >= 0 && b.FadingDb <= 60))
    throw ERangeError("fading " + Number(b.FadingDb) + " dB is out of range (0 to 60 dB)");
  if (!(b.FadingRateHz >= 0.001 && b.FadingRateHz <= 10))
    throw ERangeError("fading rate " + Number(b.FadingRateHz) +
                      " Hz is out of range (0.001 to 10 Hz)");
  if (!(b.FistPercent >= 0 && b.FistPercent <= 100))
    throw ERangeError("fist " + Number(b.FistPercent) + " % is out of range (0 to 100 %)");
}

TToneRenderer::TToneRenderer(TTextSource& text, const TToneParams& params, ETrailingGap trailing)
    : FParams((CheckToneParams(params), params)), FSchedule(text, params.Sound, params.SampleRate) {
  FSchedule.SetTrailingGap(trailing);
  FCache.reserve(CACHED_TONES);
  const TBandConditions& b = FParams.Band;
  if (!b.Any()) return;
  FRng.seed(b.Seed);
  const double rate = FParams.SampleRate;
  FJitter = b.FistPercent / 100.0 * MorseSeconds(FParams.Sound).Dot * rate;
  FFadePhase = 2 * std::numbers::pi * static_cast<double>(FRng() >> 11) * 0x1p-53;
  if (b.Noise) {
    // White noise of variance v spreads evenly over 0..rate/2; the share within
    // SNR_BANDWIDTH_HZ is v * 3000 / (rate / 2). The tone's power is peak^2 / 2.
    const double tonePower = FParams.Volume * FParams.Volume / 2;
    const double inBand = tonePower / std::pow(10.0, b.SnrDb / 10);
    FNoiseSd = std::sqrt(inBand * (rate / 2) / SNR_BANDWIDTH_HZ);
    const double peak = FParams.Volume + 4.5 * FNoiseSd;
    if (peak > 1) FScale = 1 / peak;
  }
}

double TToneRenderer::Gauss() {
  // Box-Muller on the standard engine, so that a seed gives the same file on
  // every system (the library's distributions may differ between them).
  if (FHaveSpare) {
    FHaveSpare = false;
    return FSpare;
  }
  const double u1 = (static_cast<double>(FRng() >> 11) + 0.5) * 0x1p-53;
  const double u2 = static_cast<double>(FRng() >> 11) * 0x1p-53;
  const double r = std::sqrt(-2 * std::log(u1));
  FSpare = r * std::sin(2 * std::numbers::pi * u2);
  FHaveSpare = true;
  return r * std::cos(2 * std::numbers::pi * u2);
}

void TToneRenderer::ApplyBand(float* out, std::size_t count, int64_t first) {
  const TBandConditions& b = FParams.Band;
  if (b.FadingDb > 0) {
    // The tone sinks from its level down by FadingDb and back, FadingRateHz times a second.
    const double w = 2 * std::numbers::pi * b.FadingRateHz / FParams.SampleRate;
    const double depth = b.FadingDb / 20 * std::numbers::ln10;
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(first + static_cast<int64_t>(i));
      out[i] =
          static_cast<float>(out[i] * std::exp(-depth * 0.5 * (1 - std::cos(w * t + FFadePhase))));
    }
  }
  if (b.Noise || FScale != 1) {
    // The scale leaves room for noise peaks of 4.5 deviations; a rarer one is
    // clipped at full scale, as a receiver's audio would be (a sample beyond it
    // wraps round in 16-bit PCM and stops a FLAC encoder).
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(
          std::clamp(FScale * (out[i] + FNoiseSd * (b.Noise ? Gauss() : 0.0)), -1.0, 1.0));
  }
}

const std::vector<float>& TToneRenderer::Shape(int64_t length, bool dash, bool first) {
  // Only a dah note and an accent make tones of one length differ.
  const TMorseSound& snd = FParams.Sound;
  const int kind = (dash && snd.DahNote >= 0 ? 2 : 0) + (first && snd.AccentVelocity != 0 ? 1 : 0);
  for (const TCached& c : FCache)
    if (c.Length == length && c.Kind == kind) return c.Samples;
  std::vector<float> s(static_cast<std::size_t>(length));
  const double rate = FParams.SampleRate;
  const double w = 2 * std::numbers::pi * ElementFrequency(FParams, (kind & 2) != 0) / rate;
  // An accent is as much louder as its velocity is above the others' (at
  // most full scale).
  const double volume =
      (kind & 1) != 0
          ? std::min(1.0, FParams.Volume * snd.AccentVelocity / std::max<double>(1, snd.Velocity))
          : FParams.Volume;
  const int64_t rise = std::min<int64_t>(std::llround(FParams.RiseSeconds * rate), length / 2);
  for (int64_t k = 0; k < length; ++k) {
    // The envelope is sampled at the middle of each sample's span, so the rise
    // and the fall are mirror images and neither starts or ends on a step.
    const int64_t fromEdge = std::min(k, length - 1 - k);
    double gain = 1.0;
    if (fromEdge < rise)
      gain = 0.5 * (1.0 - std::cos(std::numbers::pi * (static_cast<double>(fromEdge) + 0.5) /
                                   static_cast<double>(rise)));
    s[static_cast<std::size_t>(k)] =
        static_cast<float>(volume * gain * std::sin(w * static_cast<double>(k)));
  }
  if (FCache.size() < CACHED_TONES) {
    FCache.push_back({length, kind, std::move(s)});
    return FCache.back().Samples;
  }
  // Only a strange text at a strange speed gets here; the oldest one goes.
  TCached& slot = FCache[FEvict];
  FEvict = (FEvict + 1) % CACHED_TONES;
  slot = {length, kind, std::move(s)};
  return slot.Samples;
}

std::size_t TToneRenderer::Render(float* out, std::size_t count) {
  std::size_t done = 0;
  const int64_t first = FPos;
  while (done < count) {
    if (FPos >= FElement.End) {
      FStart = FElement.End;
      if (!FSchedule.Next(FElement)) {
        FElement.End = FStart;  // stay at the end
        break;
      }
      if (FJitter > 0) {
        // A hand on the key: the element as long as scheduled, give or take.
        const double length = static_cast<double>(FElement.End - FSchedEnd);
        FSchedEnd = FElement.End;
        FElement.End = FStart + std::max<int64_t>(1, std::llround(length + FJitter * Gauss()));
      }
      FTone =
          FElement.Tone ? &Shape(FElement.End - FStart, FElement.Dash, FElement.First) : nullptr;
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(
        std::min<int64_t>(FElement.End - FPos, static_cast<int64_t>(count - done)));
    if (FTone != nullptr)
      std::copy_n(FTone->data() + (FPos - FStart), n, out + done);
    else
      std::fill_n(out + done, n, 0.0f);
    done += n;
    FPos += static_cast<int64_t>(n);
  }
  if (FParams.Band.Any()) ApplyBand(out, done, first);
  return done;
}

}  // namespace zandrel
