#include "audio/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "morse/errors.h"

namespace zandrel {

namespace {

// Tones of different lengths kept at once (dots, dashes, and their one-sample
// neighbours when an edge rounds the other way, with room to spare).
constexpr std::size_t CACHED_TONES = 8;

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

double NoteFrequency(int32_t note) {
  return 440.0 * std::exp2((note - 69) / 12.0);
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
  if (!(p.RiseSeconds >= 0) || !(p.RiseSeconds <= MAX_RISE_SECONDS))
    throw ERangeError("rise " + Number(p.RiseSeconds * 1000) + " ms is out of range (0 to " +
                      Number(MAX_RISE_SECONDS * 1000) + " ms)");
  if (!(p.Volume >= 0) || !(p.Volume <= 1))
    throw ERangeError("volume " + Number(p.Volume) + " is out of range (0 to 1)");
}

TToneRenderer::TToneRenderer(TTextSource& text, const TToneParams& params, ETrailingGap trailing)
    : FParams((CheckToneParams(params), params)), FSchedule(text, params.Sound, params.SampleRate) {
  FSchedule.SetTrailingGap(trailing);
  FCache.reserve(CACHED_TONES);
}

const std::vector<float>& TToneRenderer::Shape(int64_t length) {
  for (const TCached& c : FCache)
    if (c.Length == length) return c.Samples;
  std::vector<float> s(static_cast<std::size_t>(length));
  const double rate = FParams.SampleRate;
  const double w = 2 * std::numbers::pi * FParams.Frequency() / rate;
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
        static_cast<float>(FParams.Volume * gain * std::sin(w * static_cast<double>(k)));
  }
  if (FCache.size() < CACHED_TONES) {
    FCache.push_back({length, std::move(s)});
    return FCache.back().Samples;
  }
  // Only a strange text at a strange speed gets here; the oldest one goes.
  TCached& slot = FCache[FEvict];
  FEvict = (FEvict + 1) % CACHED_TONES;
  slot = {length, std::move(s)};
  return slot.Samples;
}

std::size_t TToneRenderer::Render(float* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (FPos >= FElement.End) {
      FStart = FElement.End;
      if (!FSchedule.Next(FElement)) {
        FElement.End = FStart;  // stay at the end
        break;
      }
      FTone = FElement.Tone ? &Shape(FElement.End - FStart) : nullptr;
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
  return done;
}

}  // namespace zandrel
