// The keying of a noisy signal decided as a whole sequence rather than edge
// by edge: the most likely succession of dots, dashes and the three gaps
// (inside a sign, between signs, between words) given the mixed-down signal
// and the lengths each of them has at the speed found.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zandrel {

// A segmental (explicit-duration) Viterbi search over tone and gap classes.
// Input: the detector's complex frames (the signal mixed down from the pitch,
// one sum a frame, no window). Frames are summed in steps of a sixth of a dot;
// a tone from step a to step b is scored by the matched filter over exactly
// that stretch (coherent sums of a dot or a few, added as powers, against the
// noise: a tone of unknown phase, Rician against Rayleigh), a gap by nothing
// but its length (the noise of the whole stream cancels out), and each length
// by how well it fits its class (log-normal around one or three dots for
// tones; one dot, the character gap and the word gap for gaps; longer pauses
// are word gaps strung together). Tones and gaps alternate, and the elements
// between two gaps that end a sign walk down the tree of the signs that exist
// (a run that is no sign is far less likely). The tone's amplitude follows the
// signal (a fading tone): the power of the frames around a step, less the
// noise, over the share of the time a Morse signal is keyed at most; the noise
// power follows the gaps decided. The speed follows the lengths decided.
//
// Decisions are made with a fixed delay (30 dots, a few signs): every few dots
// the best path is traced back and the tones that ended before the delay are
// given out, so memory stays flat for any length. Paths far below the best to
// the same step are not followed on (a beam), which keeps it fast.
class TElementViterbi {
 public:
  struct TParams {
    double FrameSeconds = 0.001;
    double Dot = 0.06;         // seconds
    double CharGap = 0;        // seconds; 0: three dots
    double WordGap = 0;        // seconds; 0: seven dots, or 7/3 of CharGap
    double NoisePower = 1;     // E|noise|^2 of one frame
    double ToneAmplitude = 1;  // |tone| of one frame
    // The signs that exist ("." and "-"); a sign is read as one of them (or,
    // far less likely, as another run no longer than the longest). None: any
    // run of up to seven elements.
    std::vector<std::string> Codes;
    // How widely the lengths vary about their classes' centres: 1 for a
    // hand's timing; a machine's keeps far closer to whole dots.
    double Spread = 1;
    // The tone is summed coherently over stretches of this many dots (a
    // longer stretch hears less noise, a shorter one bears a pitch that is a
    // little off or drifting).
    double CoherentDots = 1;
    // The tone's level is not known exactly: it is taken as found or this
    // much louder (a fading tone's level is found late).
    double Louder = 1.5;
    // The tone's level is looked for this many dots either side of a step.
    double LookDots = 8;
    // Frames a step; 0: about a sixth of a dot. The finer the steps, the
    // closer the edges fit, so runs to be compared share them.
    int StepFrames = 0;
    // The likelihood of all paths added up (the signal's likelihood under
    // these parameters, whatever the keying) rather than the best path's;
    // the decisions still follow the best way back.
    bool Sum = false;
    // The speed and the character gap follow the lengths decided.
    bool FollowSpeed = true;
  };
  // Each tone decided: its edges (seconds), whether it is a dash, and the
  // gap before it in dots as decided (one, the character gap or the word gap;
  // a pause longer); 0 before the first tone.
  using TToneOut = std::function<void(double start, double end, bool dash, double gapDots)>;
  TElementViterbi(const TParams& params, TToneOut out);
  // The frames a step holds with these parameters.
  static int StepFrames(const TParams& params);

  void Frame(std::complex<double> z);
  // Decides what is pending (the end of the stream).
  void Finish();

  double Dot() const { return FDotSteps * FStepSeconds; }
  // The log-likelihood (against noise alone) of the path decided, or with Sum
  // of the signal: after Finish. With Sum it is comparable between runs on the
  // same frames with other parameters (another speed, another spread), the
  // likeliest of which fits the signal best.
  double LogLikelihood() const { return FBest; }
  double NoisePower() const { return FNoise; }
  double ToneAmplitude() const { return FTone; }

 private:
  enum : int { DOT, DASH, ELEM, CHAR, WORD, CLASSES };
  // The best path to one boundary whose last segment is of one kind: its
  // score, that segment's length in steps, and where it came from.
  struct TCell {
    double Score = -1e300;
    int32_t Len = 0;
    // A tone: -1 after a word gap, -2 after a character gap. A gap between
    // signs or words: the node of the tone before it (-1: a pause goes on).
    int16_t From = -1;
    double Best = -1e300;  // with Sum: the best path's score (Score: all paths')
  };
  // One boundary between steps: the sums of everything before it, and the
  // best paths whose last segment ends there: a tone or a gap inside a sign
  // for each node of the code tree, a gap between signs or words.
  struct TStep {
    std::complex<double> Prefix;  // the frames summed
    double PowerPrefix = 0;       // their |z|^2 summed
    std::vector<TCell> Tone, Elem;
    TCell Char, Word;
    double Best = -1e300;     // the best path of all here
    double SignEnd = -1e300;  // the best tone that may end a sign here
    int16_t SignNode = -1;
  };
  // The code tree: node 0 is the start of a sign.
  struct TNode {
    int16_t Parent = -1;
    int16_t Child[2] = {-1, -1};
    bool Dash = false;
    bool Sign = false;  // a sign ends here
  };
  void Tables();
  void Reach(TCell& cell, double v, int32_t len, int16_t from) const;
  void Advance(int64_t t);
  void Decide(bool all);
  TStep& At(int64_t t) { return FRing[static_cast<std::size_t>(t) % FRing.size()]; }

  TParams FP;
  TToneOut FOut;
  int FFramesPerStep;
  double FStepSeconds;
  double FDotSteps, FCharSteps, FWordSteps;
  double FDotStart, FCharStart, FTablesDot;
  int FMaxTone = 1, FMaxGap = 1, FMaxSeg = 1;
  std::vector<double> FDur[CLASSES];
  int FLo[CLASSES] = {}, FHi[CLASSES] = {};  // the lengths worth searching
  double FPause = 0;
  std::vector<TNode> FTree;
  double FNoise, FTone;
  double FLogLouder;

  // Steps: a ring of the last ones (scores, back pointers, sums). The search
  // runs FLook steps behind the input, so that the tone's level around a
  // step is known from both sides.
  std::vector<TStep> FRing;
  int64_t FIn = 0;    // steps received
  int64_t FDone = 0;  // steps searched (the next to search)
  std::complex<double> FPrefix{};
  std::complex<double> FAcc{};
  double FAccPower = 0;
  int FInStep = 0;
  int FLook = 1;
  // Decisions: everything up to FCommitted (a step) is given out.
  int64_t FCommitted = 0;
  int64_t FLag = 1, FEvery = 1, FSinceDecide = 0;
  double FLastToneEnd = -1;
  double FBest = 0;     // the best path's score at the last decision
  double FGapDots = 0;  // the gap decided since the last tone
};

}  // namespace zandrel
