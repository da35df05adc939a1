#include "listen/audio_decode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "listen/audio_reader.h"
#include "listen/edge_refiner.h"
#include "listen/element_viterbi.h"
#include "listen/tone_detector.h"
#include "morse/morse_decoder.h"
#include "morse/sign_text.h"

namespace zandrel {

namespace {

// The stretch at the start the pitch and the speed are found from.
constexpr double PROBE_SECONDS = 60;
constexpr std::size_t BLOCK = 8192;
// The detector sums about this share of a dot (a longer sum hears less noise,
// a shorter one keeps the gaps inside a sign apart).
constexpr double WINDOW_DOTS = 0.8;
// A tone this far out of the noise (amplitudes, in the probe's detector) is
// heard through a shorter window, which keeps the short gaps and elements of a
// hurried hand apart.
constexpr double CLEAR_CONTRAST = 7, CLEAR_WINDOW_DOTS = 0.5;
// Tones and gaps shorter than this share of a dot are noise.
constexpr double MIN_DOTS = 0.35;
// The tone level follows a fading tone down to the loudest of this many dots.
constexpr double ENVELOPE_DOTS = 8;
// The fine envelope the tones' edges are measured on reaches this far back
// (the decision hands a tone out a gap and a tone after its end).
constexpr double EDGE_KEEP_SECONDS = 10, EDGE_KEEP_DOTS = 60;
// The dot lengths searched: 75 WPM down to 4 WPM.
constexpr double MIN_DOT = 0.016, MAX_DOT = 0.3;
// Below this tone-to-noise power ratio of one frame (about a millisecond;
// some 8 dB in 3 kHz) the keying is decided as a sequence rather than edge by
// edge. Above it the edges are clear, and a hand's uneven timing is read
// better by the threshold's lengths and the core decoder's adaptive sorting.
constexpr double SEQUENCE_BELOW = 20;
// The spread of a machine's lengths against a hand's, for the sequence
// decision; and the longer stretch a steady tone is summed over coherently
// (a dash).
constexpr double MACHINE_SPREAD = 0.35, LONG_COHERENT_DOTS = 3;
// The parameters are weighed on this much of the probe (some 500 dots at 20
// WPM): enough to tell them apart, and it keeps the weighing cheap.
constexpr double FIT_SECONDS = 30;
// A steady tone's level is hedged less.
constexpr double STEADY_LOUDER = 1.1;
// Below this tone-to-noise power ratio of one frame (about -5 dB in 3 kHz)
// the threshold misses dots, and the speed it finds may be a multiple of the
// sender's.
constexpr double PROBE_TRUSTED = 1;

struct TTone {
  double Start, End;
};

// Two levels of a stream of amplitudes: the means of its low and high halves,
// split where the two means are equally far (two-means on one axis).
void TwoLevels(std::vector<double> a, double& lo, double& hi) {
  std::sort(a.begin(), a.end());
  lo = a[a.size() / 10];
  hi = a[a.size() * 97 / 100];
  for (int it = 0; it < 30; ++it) {
    const double mid = 0.5 * (lo + hi);
    const auto split = std::lower_bound(a.begin(), a.end(), mid);
    if (split == a.begin() || split == a.end()) break;
    double s0 = 0, s1 = 0;
    for (auto i = a.begin(); i != split; ++i) s0 += *i;
    for (auto i = split; i != a.end(); ++i) s1 += *i;
    lo = s0 / static_cast<double>(split - a.begin());
    hi = s1 / static_cast<double>(a.end() - split);
  }
}

// The dot that fits the tones (one or three dots) and the gaps (one, three or
// seven) best, on a log scale, each misfit counted at most a fixed penalty;
// and the cost of that fit per element.
std::pair<double, double> FitDot(const std::vector<TTone>& tones) {
  double bestDot = 0, bestCost = 1e300;
  for (double d = MIN_DOT; d <= MAX_DOT; d *= 1.01) {
    double cost = 0;
    auto near = [d](double len, std::initializer_list<double> units) {
      double e = 1e9;
      for (double u : units) e = std::min(e, std::abs(std::log(len / (u * d))));
      return std::min(e, 0.7) * std::min(e, 0.7);
    };
    for (std::size_t i = 0; i < tones.size(); ++i) {
      cost += near(tones[i].End - tones[i].Start, {1, 3});
      if (i > 0) {
        const double g = tones[i].Start - tones[i - 1].End;
        cost += 0.5 * (g < 10 * d ? near(g, {1, 3, 7}) : 0.0);
      }
    }
    if (cost < bestCost) {
      bestCost = cost;
      bestDot = d;
    }
  }
  return {bestDot, tones.empty() ? 1e300 : bestCost / static_cast<double>(tones.size())};
}

// The gaps between signs and between words, from the gaps of the probe longer
// than two dots (two groups on a log scale); 0 where they do not show.
void FitLongGaps(const std::vector<TTone>& tones, double dot, double& charGap, double& wordGap) {
  std::vector<double> g;
  for (std::size_t i = 1; i < tones.size(); ++i) {
    const double len = tones[i].Start - tones[i - 1].End;
    if (len > 2 * dot && len < 150 * dot) g.push_back(std::log(len));
  }
  charGap = wordGap = 0;
  if (g.size() < 4) return;
  std::sort(g.begin(), g.end());
  double lo = g.front(), hi = g.back();
  if (hi - lo < std::log(1.6)) {
    // One group: the gaps between the signs of one word.
    charGap = std::exp(g[g.size() / 2]);
    wordGap = charGap * 7 / 3;
    return;
  }
  for (int it = 0; it < 20; ++it) {
    const double mid = 0.5 * (lo + hi);
    double s0 = 0, s1 = 0;
    int n0 = 0, n1 = 0;
    for (double x : g) (x < mid ? (s0 += x, ++n0) : (s1 += x, ++n1));
    if (n0 == 0 || n1 == 0) break;
    lo = s0 / n0;
    hi = s1 / n1;
  }
  if (hi - lo > std::log(1.6)) {
    charGap = std::exp(lo);
    wordGap = std::exp(hi);
  }
}

struct TProbe {
  std::vector<std::complex<double>> Frames;
  double FrameSeconds = 0.001;
};

TProbe ReadProbe(TAudioReader& reader, double pitch) {
  reader.Rewind();
  TNarrowDetector det(reader.SampleRate(), pitch, 1);
  TProbe p;
  p.FrameSeconds = det.FrameSeconds();
  std::vector<float> buf(BLOCK);
  const auto limit = static_cast<std::size_t>(PROBE_SECONDS * reader.SampleRate());
  std::size_t read = 0;
  while (read < limit) {
    const std::size_t n = reader.Read(buf.data(), std::min(BLOCK, limit - read));
    if (n == 0) break;
    read += n;
    det.AddComplex(buf.data(), n, [&p](std::complex<double> z) { p.Frames.push_back(z); });
  }
  return p;
}

int WindowFrames(double dot, double frameSeconds, double dots = WINDOW_DOTS) {
  return std::max(2, static_cast<int>(std::lround(dots * dot / frameSeconds)));
}

// The probe heard with a detector and filters made for a dot of this length.
struct TProbeTones {
  std::vector<TTone> Tones;
  double Noise = 0, Tone = 0;
};

TProbeTones HearProbe(const TProbe& p, double dot) {
  const int w = WindowFrames(dot, p.FrameSeconds);
  std::vector<double> amp;
  amp.reserve(p.Frames.size());
  std::complex<double> sum{};
  for (std::size_t i = 0; i < p.Frames.size(); ++i) {
    sum += p.Frames[i];
    if (i >= static_cast<std::size_t>(w)) sum -= p.Frames[i - static_cast<std::size_t>(w)];
    amp.push_back(std::abs(sum) / w);
  }
  TProbeTones t;
  if (amp.size() < 8) return t;
  TwoLevels(amp, t.Noise, t.Tone);
  TKeying::TParams kp;
  kp.FrameSeconds = p.FrameSeconds;
  kp.Window = w;
  kp.Noise = t.Noise;
  kp.Tone = t.Tone;
  kp.MinTone = kp.MinGap = MIN_DOTS * dot;
  kp.LevelSeconds = 1e9;  // the levels of the whole probe
  TKeying key(kp, [&t](double s, double e) { t.Tones.push_back({s, e}); });
  for (double a : amp) key.Amplitude(a);
  key.Finish();
  return t;
}

// The noise power and the tone's amplitude of one frame of the probe: the
// power in the gaps between the tones heard (away from their edges), and in
// the tones over it.
void ProbeLevels(const TProbe& p, const std::vector<TTone>& tones, double dot, double& noise,
                 double& amp) {
  const double fs = p.FrameSeconds;
  const auto frame = [fs](double t) { return static_cast<std::ptrdiff_t>(std::lround(t / fs)); };
  const auto n = static_cast<std::ptrdiff_t>(p.Frames.size());
  double gapPower = 0, tonePower = 0, gapCount = 0, toneCount = 0;
  const double margin = 0.5 * dot;
  for (std::size_t i = 0; i <= tones.size(); ++i) {
    const double gapFrom = i == 0 ? 0.0 : tones[i - 1].End + margin;
    const double gapTo = i == tones.size() ? static_cast<double>(n) * fs : tones[i].Start - margin;
    for (auto k = std::max<std::ptrdiff_t>(0, frame(gapFrom)); k < std::min(n, frame(gapTo)); ++k) {
      gapPower += std::norm(p.Frames[static_cast<std::size_t>(k)]);
      ++gapCount;
    }
    if (i == tones.size()) break;
    const double inset = std::min(0.25 * dot, 0.25 * (tones[i].End - tones[i].Start));
    for (auto k = std::max<std::ptrdiff_t>(0, frame(tones[i].Start + inset));
         k < std::min(n, frame(tones[i].End - inset)); ++k) {
      tonePower += std::norm(p.Frames[static_cast<std::size_t>(k)]);
      ++toneCount;
    }
  }
  noise = gapCount > 0 ? gapPower / gapCount : 0;
  amp = toneCount > 0 ? std::sqrt(std::max(0.0, tonePower / toneCount - noise)) : 0;
}

// How well the probe's first FIT_SECONDS fit the sequence decision with these
// parameters.
double SequenceFit(const TProbe& p, TElementViterbi::TParams vp) {
  vp.Sum = true;
  vp.FollowSpeed = false;
  TElementViterbi v(vp, [](double, double, bool, double) {});
  const std::size_t n = std::min(
      p.Frames.size(), static_cast<std::size_t>(std::lround(FIT_SECONDS / p.FrameSeconds)));
  for (std::size_t i = 0; i < n; ++i) v.Frame(p.Frames[i]);
  v.Finish();
  return v.LogLikelihood();
}

// The speed, the steadiness of the timing and the stretch the tone is summed
// over, chosen for the sequence decision by how likely each makes the probe.
// In deep noise the threshold's tones (which the speed was first found from)
// lose dots and hear noise: the speed found may be a third or half of the
// sender's, or two or three times it, and is some per cent off even when
// right. A machine's timing keeps close to whole dots, which a sender's hand
// does not; each is tried, the likelier kept.
void ChooseSequenceModel(const TProbe& probe, TElementViterbi::TParams& vp, bool anySpeed) {
  // Where the threshold hears the dots, its speed is right to a few per cent;
  // and the likelihoods of readings on steps of other lengths could not be
  // compared there (the finer steps fit a clear tone's edges better).
  anySpeed = anySpeed && vp.ToneAmplitude * vp.ToneAmplitude < PROBE_TRUSTED * vp.NoisePower;
  TElementViterbi::TParams best = vp;
  double bestFit = -1e300;
  const auto consider = [&](const TElementViterbi::TParams& t) {
    const double fit = SequenceFit(probe, t);
    if (fit > bestFit) {
      bestFit = fit;
      best = t;
    }
  };
  if (anySpeed) {
    for (const double m : {1.0 / 3, 0.5, 1.0, 2.0, 3.0}) {
      TElementViterbi::TParams t = vp;
      t.Dot = vp.Dot * m;
      if (t.Dot < MIN_DOT || t.Dot > MAX_DOT) continue;
      // The tone summed, and its level looked for, over the same stretches of
      // time whatever the speed, so that no reading hears the tones better
      // for its speed alone.
      t.CoherentDots = vp.CoherentDots / m;
      t.LookDots = vp.LookDots / m;
      if (m != 1.0) t.CharGap = t.WordGap = 0;  // the probe's gaps were misread too
      consider(t);
    }
    best.CoherentDots = vp.CoherentDots;
    best.LookDots = vp.LookDots;
  } else {
    consider(vp);
  }
  // The speed refined for a machine's timing (the likelihood peaks sharply
  // there), then a hand's timing and the coherent stretch at the speed found,
  // all on the same steps.
  best.StepFrames = TElementViterbi::StepFrames(best);
  for (const double step : {0.06, 0.03}) {
    const TElementViterbi::TParams centre = best;
    for (const double f : {1 - 2 * step, 1 - step, 1.0, 1 + step, 1 + 2 * step}) {
      // The second, finer round only next to the best of the first.
      if (step < 0.05 && (f == 1.0 || std::abs(f - 1) > 1.5 * step)) continue;
      TElementViterbi::TParams t = centre;
      t.Spread = MACHINE_SPREAD;
      t.CoherentDots = LONG_COHERENT_DOTS;
      t.Dot = centre.Dot * f;
      consider(t);
    }
  }
  // The tone's level as steady as found, or hedged for a fading one.
  {
    TElementViterbi::TParams t = best;
    t.Louder = STEADY_LOUDER;
    consider(t);
  }
  const TElementViterbi::TParams refined = best;
  for (const double spread : {MACHINE_SPREAD, 1.0})
    for (const double dots : {1.0, LONG_COHERENT_DOTS}) {
      if (spread == refined.Spread && dots == refined.CoherentDots) continue;
      TElementViterbi::TParams t = refined;
      t.Spread = spread;
      t.CoherentDots = dots;
      consider(t);
    }
  vp = best;
  vp.StepFrames = 0;
}
}  // namespace

TListenResult DecodeMorseAudio(TMidiBytes& bytes, const std::string& name,
                               const TListenOptions& options, const TToneSink& tones) {
  TAudioReader reader(bytes, name);
  const int32_t rate = reader.SampleRate();
  std::vector<float> buf(BLOCK);

  // The pitch: the strongest steady line of the first minute.
  TSpectrum spectrum(rate);
  {
    const auto limit = static_cast<std::size_t>(PROBE_SECONDS * rate);
    std::size_t read = 0;
    while (read < limit) {
      const std::size_t n = reader.Read(buf.data(), std::min(BLOCK, limit - read));
      if (n == 0) break;
      spectrum.Add(buf.data(), n);
      read += n;
    }
  }
  double lo = MIN_PITCH_HZ, hi = std::min(MAX_PITCH_HZ, 0.45 * rate);
  if (options.PitchHz > 0) {
    lo = options.PitchHz - std::max(30.0, 0.05 * options.PitchHz);
    hi = options.PitchHz + std::max(30.0, 0.05 * options.PitchHz);
  }
  const TSpectrum::TPeak peak = spectrum.Strongest(lo, hi);
  if (!spectrum.Strong(peak))
    throw ENoMorseError("no Morse heard in " + name + ": no steady tone stands out of the noise");

  // The speed: the probe heard as if sent at speeds from slow to fast; the
  // dot whose detector hears tones and gaps that fit it best, and agree with it.
  const TProbe probe = ReadProbe(reader, peak.Hz);
  double dot = 0, bestCost = 1e300;
  TProbeTones heard;
  std::vector<double> tries;
  if (options.Wpm > 0)
    tries.push_back(1.2 / options.Wpm);
  else
    for (double d = MIN_DOT; d <= MAX_DOT; d *= 1.25) tries.push_back(d);
  for (double d : tries) {
    TProbeTones t = HearProbe(probe, d);
    if (t.Tones.size() < 2) continue;
    const auto [found, cost] = FitDot(t.Tones);
    const double off = std::abs(std::log(found / d));
    const double total = cost + (off > std::log(1.6) ? 1.0 : 0.0);
    if (total < bestCost) {
      bestCost = total;
      dot = found;
      heard = std::move(t);
    }
  }
  if (dot > 0) {
    // Once more with the detector made for the dot found.
    TProbeTones t = HearProbe(probe, dot);
    if (t.Tones.size() >= 2) {
      dot = FitDot(t.Tones).first;
      heard = std::move(t);
    }
  }
  if (heard.Tones.empty() || dot <= 0)
    throw ENoMorseError("no Morse heard in " + name + ": the tone is not keyed");
  double charGap = 0, wordGap = 0;
  FitLongGaps(heard.Tones, dot, charGap, wordGap);

  // In noise, the keying is decided as a sequence (each tone and gap with its
  // neighbours in view); a clear signal keeps the threshold's edges.
  TElementViterbi::TParams vp;
  vp.FrameSeconds = probe.FrameSeconds;
  vp.Dot = dot;
  vp.CharGap = charGap;
  // The word gap 7/3 of the character gap (as Farnsworth's too): a long
  // gap of the probe may be a fade.
  ProbeLevels(probe, heard.Tones, dot, vp.NoisePower, vp.ToneAmplitude);
  for (const auto& [code, text] : ReverseTable(options.Extended)) vp.Codes.push_back(code);
  const bool sequence =
      vp.NoisePower > 0 && vp.ToneAmplitude * vp.ToneAmplitude < SEQUENCE_BELOW * vp.NoisePower;
  if (sequence) {
    ChooseSequenceModel(probe, vp, options.Wpm <= 0);
    // The levels once more, from the probe's tones as the sequence hears them.
    std::vector<TTone> probeTones;
    TElementViterbi pv(vp, [&probeTones](double s, double e, bool, double) {
      probeTones.push_back({s, e});
    });
    for (const auto& z : probe.Frames) pv.Frame(z);
    pv.Finish();
    if (probeTones.size() >= 8) {
      ProbeLevels(probe, probeTones, pv.Dot(), vp.NoisePower, vp.ToneAmplitude);
      vp.Dot = pv.Dot();  // the speed as it settled over the probe
    }
    dot = vp.Dot;
    charGap = vp.CharGap;
  }

  // The whole file.
  TMorseDecoder::TOptions dopt;
  dopt.extended = options.Extended;
  dopt.dotHint = dot;
  dopt.charGapHint = charGap;
  TMorseDecoder decoder(dopt);
  TListenResult result;
  result.PitchHz = peak.Hz;
  result.Wpm = 1.2 / dot;

  // The edges of the tones handed out measured again, finely, when asked for.
  std::optional<TEdgeRefiner> edges;
  if (tones) edges.emplace(rate, peak.Hz, std::max(EDGE_KEEP_SECONDS, EDGE_KEEP_DOTS * dot));
  const auto giveEdges = [&](double s, double e) {
    if (!tones) return;
    const TEdgeRefiner::TEdges fine = edges->Refine(s, e);
    tones(std::max(0.0, fine.Start), fine.End - std::max(0.0, fine.Start));
  };

  reader.Rewind();
  if (sequence) {
    TNarrowDetector det(rate, peak.Hz, 1);
    // The decoder is given the lengths of the classes decided.
    TElementViterbi* seqPtr = nullptr;
    TElementViterbi seq(vp, [&](double s, double e, bool dash, double gapDots) {
      const double d = seqPtr->Dot();
      if (gapDots > 0) decoder.Gap(gapDots * d);
      decoder.Tone(dash ? 3 * d : d);
      giveEdges(s, e);
      result.Text += decoder.TakeText();
    });
    seqPtr = &seq;
    for (;;) {
      const std::size_t n = reader.Read(buf.data(), BLOCK);
      if (n == 0) break;
      if (edges) edges->Add(buf.data(), n);
      det.AddComplex(buf.data(), n, [&seq](std::complex<double> z) { seq.Frame(z); });
    }
    seq.Finish();
  } else {
    const double windowDots =
        heard.Tone > CLEAR_CONTRAST * heard.Noise ? CLEAR_WINDOW_DOTS : WINDOW_DOTS;
    TNarrowDetector det(rate, peak.Hz, WindowFrames(dot, probe.FrameSeconds, windowDots));
    TKeying::TParams kp;
    kp.FrameSeconds = det.FrameSeconds();
    kp.Window = det.Window();
    kp.Noise = heard.Noise * std::sqrt(WINDOW_DOTS / windowDots);  // less noise summed
    kp.Tone = heard.Tone;
    kp.MinTone = kp.MinGap = MIN_DOTS * dot;
    kp.LevelSeconds = std::max(0.15, 4 * dot);
    kp.EnvelopeFrames = static_cast<int>(std::lround(ENVELOPE_DOTS * dot / kp.FrameSeconds));
    double lastEnd = -1;
    TKeying* keyPtr = nullptr;
    TKeying key(kp, [&](double s, double e) {
      if (lastEnd >= 0) decoder.Gap(s - lastEnd);
      decoder.Tone(e - s);
      lastEnd = e;
      giveEdges(s, e);
      const double d = decoder.Dot();
      keyPtr->SetMinLengths(MIN_DOTS * d, MIN_DOTS * d);
      result.Text += decoder.TakeText();
    });
    keyPtr = &key;
    for (;;) {
      const std::size_t n = reader.Read(buf.data(), BLOCK);
      if (n == 0) break;
      if (edges) edges->Add(buf.data(), n);
      det.Add(buf.data(), n, [&key](double a) { key.Amplitude(a); });
    }
    key.Finish();
  }
  decoder.Finish();
  result.Text += decoder.TakeText();

  if (decoder.Tones() == 0 || result.Text.empty())
    throw ENoMorseError("no Morse heard in " + name + ": the tone is not keyed");
  if (decoder.Tones() >= 8 && (decoder.Misfits() * 10 > decoder.Tones() * 3 ||
                               decoder.Unknown() * 10 > decoder.Signs() * 4))
    throw ENoMorseError("no Morse heard in " + name +
                        ": the sound is keyed, but not with the lengths of Morse");
  return result;
}

}  // namespace zandrel
