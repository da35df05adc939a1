#include "playback/player.h"

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/gap_lengths.h"
#include "morse/morse_map.h"
#include "morse/text_walk.h"
#include "playback/timer_resolution.h"

namespace zandrel {

using std::chrono::steady_clock;

void MidiShortMsg(TMidiOutput& h, uint8_t status, uint8_t data1, uint8_t data2) noexcept {
  h.Send(PackShortMsg(status, data1, data2));
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t DotMs(int32_t WPM) {
  // nearbyint rounds in the default mode, to nearest with ties to even.
  return static_cast<int32_t>(std::nearbyint(DotMilliseconds(WPM)));
}

namespace {

// Closes the output on every path out of a playback, last of the three.
struct TOutputCloser {
  TMidiOutput& output;
  ~TOutputCloser() { output.Close(); }
};

// Restores the timer resolution on every path, after the map and before the output.
struct TTimerResolutionGuard {
  TTimerResolutionGuard() { BeginTimerResolution(); }
  ~TTimerResolutionGuard() { EndTimerResolution(); }
  TTimerResolutionGuard(const TTimerResolutionGuard&) = delete;
  TTimerResolutionGuard& operator=(const TTimerResolutionGuard&) = delete;
};

// Waits until a deadline on the steady clock, or until a stop is requested.
class TDeadlineWait {
 public:
  explicit TDeadlineWait(std::stop_token Stop) : FStop(std::move(Stop)) {}

  bool StopRequested() const { return FStop.stop_requested(); }

  // False when a stop was requested, before or during the wait.
  bool Until(steady_clock::time_point deadline) {
    if (FStop.stop_requested()) return false;
    if (steady_clock::now() >= deadline) return true;  // already late: no system call
    if (!FStop.stop_possible()) {
      // Where sleeps are counted in whole milliseconds (Windows), sleep_until
      // can wake a fraction of one early: sleep again until the deadline passed.
      do {
        std::this_thread::sleep_until(deadline);
      } while (steady_clock::now() < deadline);
      return true;
    }
    std::unique_lock lock(FMutex);
    // A stop ends the wait at once; a wake-up before the deadline (a timer
    // counting whole milliseconds) waits again, so no event is sent early.
    while (!FStop.stop_requested() && steady_clock::now() < deadline)
      FWake.wait_until(lock, FStop, deadline, [] { return false; });
    return !FStop.stop_requested();
  }

 private:
  std::stop_token FStop;
  std::mutex FMutex;
  std::condition_variable_any FWake;
};

// The player's listener of the text walk: a tone is a note on, a wait and a
// note off; a silence is a wait. Every wait ends at the ideal time of its event,
// counted in whole milliseconds from the start of the walk, so late wake-ups and
// the time spent sending never add up over the text.
class TPlayListener {
 public:
  TPlayListener(TMidiOutput& Output, uint8_t Channel, uint8_t NoteNumber, uint8_t Velocity,
                int32_t dotMs, const TGapLengths& gaps, std::stop_token Stop)
      : FOutput(Output),
        FNoteOn(PackShortMsg(static_cast<uint8_t>(0x90 | Channel), NoteNumber, Velocity)),
        FNoteOff(PackShortMsg(static_cast<uint8_t>(0x80 | Channel), NoteNumber, 0)),
        FDotMs(dotMs),
        FSilenceMs(SilenceTable(dotMs, gaps)),
        FWait(std::move(Stop)),
        FStart(steady_clock::now()) {}

  // An output lost under the playback (its server ended) ends it as a stop
  // does: nothing more is sent into the void for the rest of the text.
  void Tone(int32_t units) {
    // No new note once a stop is asked for.
    FStopped = FStopped || FWait.StopRequested() || FOutput.Lost();
    if (FStopped) return;
    FOutput.Send(FNoteOn);
    // On a stop the note still gets its note off, at once.
    FStopped = !WaitMs(CheckedMul(units, FDotMs, "wait too long"));
    FOutput.Send(FNoteOff);
    FStopped = FStopped || FOutput.Lost();
  }

  void Silence(int32_t units) {
    if (FStopped) return;
    // 1, 2, 4 or 7 units: whole multiples of the dot, or with Farnsworth the
    // rest of a gap rounded once from its exact length.
    FStopped = !WaitMs(FSilenceMs[static_cast<std::size_t>(units)]) || FOutput.Lost();
  }

  bool Stopped() const { return FStopped; }

 private:
  bool WaitMs(int32_t ms) {
    FElapsedMs += ms;
    return FWait.Until(FStart + std::chrono::milliseconds(FElapsedMs));
  }

  TMidiOutput& FOutput;
  const uint32_t FNoteOn;
  const uint32_t FNoteOff;
  const int32_t FDotMs;
  const std::array<int32_t, 8> FSilenceMs;  // by the units of the walk's Silence
  TDeadlineWait FWait;
  const steady_clock::time_point FStart;
  int64_t FElapsedMs = 0;
  bool FStopped = false;
};

// The player's listener that also tells who listens which sign starts to
// sound, at its first note on.
class TEchoPlayListener : public TPlayListener {
 public:
  TEchoPlayListener(const TSignEcho& Echo, TMidiOutput& Output, uint8_t Channel, uint8_t NoteNumber,
                    uint8_t Velocity, int32_t dotMs, const TGapLengths& gaps, std::stop_token Stop)
      : TPlayListener(Output, Channel, NoteNumber, Velocity, dotMs, gaps, std::move(Stop)),
        FEcho(Echo) {}

  void Begin(std::u16string_view text) {
    FGap = false;
    if (!Stopped()) FEcho(text);
  }

  // A run of spaces and characters without a code is one word gap: one space,
  // told as the gap begins.
  void Uncoded(char16_t) {
    if (FGap || Stopped()) return;
    FGap = true;
    FEcho(u" ");
  }

 private:
  const TSignEcho& FEcho;
  bool FGap = true;  // no space before the first sign
};

template <class Listener>
void WalkForPlay(TTextWalk& walk, std::u16string_view AText, Listener& listener) {
  // Walked in slices, so that a stop ends even a very long text at once.
  constexpr std::size_t SLICE = 1024;
  for (std::size_t at = 0; at < AText.size() && !listener.Stopped(); at += SLICE)
    walk.Walk(AText.substr(at, SLICE), listener);
  if (!listener.Stopped()) walk.Finish(listener);
}

}  // namespace

void PlayMorseText(TMidiOutput& Output, std::u16string_view AText, const TMorseSound& Sound,
                   std::stop_token Stop, const TSignEcho& Echo) {
  if (IsBlankText(AText)) return;
  if (!Output.Open()) return;
  // Taken in the order output, timer resolution, map; released the other way
  // round by the guards, whether the walk ends normally, stopped or by an exception.
  const TOutputCloser closer{Output};
  const TTimerResolutionGuard timer;
  std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(Sound);

  const int32_t dotMs = DotMs(Sound.WPM);
  const TGapLengths gaps = RoundGaps(Sound, dotMs, 1000.0);
  const uint8_t channel = Sound.MidiChannel & 0x0F;
  if (Sound.ProgramChange >= 0)
    MidiShortMsg(Output, static_cast<uint8_t>(0xC0 | channel),
                 static_cast<uint8_t>(Sound.ProgramChange & 0x7F), 0);

  TTextWalk walk(*morse, Sound.Extended);
  if (Echo) {
    TEchoPlayListener listener(Echo, Output, channel, Sound.NoteNumber, Sound.Velocity, dotMs, gaps,
                               std::move(Stop));
    WalkForPlay(walk, AText, listener);
  } else {
    TPlayListener listener(Output, channel, Sound.NoteNumber, Sound.Velocity, dotMs, gaps,
                           std::move(Stop));
    WalkForPlay(walk, AText, listener);
  }
  morse.reset();
}

void PlayMorseDirect(TMidiOutput& Output, std::u16string_view AText, int32_t WPM,
                     uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                     int32_t ProgramChange, std::stop_token Stop) {
  TMorseSound sound;
  sound.WPM = WPM;
  sound.MidiChannel = MidiChannel;
  sound.NoteNumber = NoteNumber;
  sound.Velocity = Velocity;
  sound.ProgramChange = ProgramChange;
  PlayMorseText(Output, AText, sound, std::move(Stop));
}

void PlayMorseDirect(std::u16string_view AText, int32_t WPM, uint8_t MidiChannel,
                     uint8_t NoteNumber, uint8_t Velocity, int32_t ProgramChange,
                     std::stop_token Stop) {
  const std::unique_ptr<TMidiOutput> output = CreateDefaultMidiOutput();
  PlayMorseDirect(*output, AText, WPM, MidiChannel, NoteNumber, Velocity, ProgramChange,
                  std::move(Stop));
}

}  // namespace zandrel
