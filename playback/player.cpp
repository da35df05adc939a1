#include "playback/player.h"

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/timing.h"
#include "morse/midi_message.h"
#include "morse/morse_map.h"
#include "morse/text_walk.h"
#include "playback/timer_resolution.h"

namespace zandrel {

void MidiShortMsg(TMidiOutput& h, uint8_t status, uint8_t data1, uint8_t data2) noexcept {
  const std::array<uint8_t, 3> bytes{status, data1, data2};
  const int size = ShortMessageSize(status);
  if (size == 0) return;  // no status byte: nothing an output could take
  h.Send(std::span<const uint8_t>(bytes.data(), static_cast<std::size_t>(size)));
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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

// The player's listener of the text walk: a tone is a note on, a wait and a
// note off; a silence is a wait. Every wait ends at the ideal time of its event,
// counted in whole milliseconds from the start of the walk, so late wake-ups and
// the time spent sending never add up over the text.
class TPlayListener {
 public:
  TPlayListener(TMidiOutput& Output, const TMorseSound& Sound, std::stop_token Stop,
                TPlayClock& Clock)
      : FOutput(Output),
        FNoteOn(NoteOnMessage(Sound.MidiChannel, Sound.NoteNumber, Sound.Velocity)),
        FNoteOff(NoteOffMessage(Sound.MidiChannel, Sound.NoteNumber)),
        FDotMs(DotMs(Sound.WPM)),
        // Gaps between characters and words: 3 and 7 dots, or with Farnsworth
        // each rounded once to whole milliseconds from its exact length.
        FSilenceMs(SilenceTable(FDotMs, RoundGaps(Sound, FDotMs, 1000.0))),
        FStop(std::move(Stop)),
        FClock(Clock),
        FStart(Clock.Now()) {}

  // An output lost under the playback (its server ended) ends it as a stop
  // does: nothing more is sent into the void for the rest of the text.
  void Tone(int32_t units) {
    // No new note once a stop is asked for.
    FStopped = FStopped || FStop.stop_requested() || FOutput.Lost();
    if (FStopped) return;
    FOutput.Send(FNoteOn.Span());
    // On a stop the note still gets its note off, at once.
    FStopped = !WaitMs(CheckedMul(units, FDotMs, "wait too long"));
    FOutput.Send(FNoteOff.Span());
    FStopped = FStopped || FOutput.Lost();
  }

  void Silence(int32_t units) {
    if (FStopped) return;
    FStopped = !WaitMs(FSilenceMs[static_cast<std::size_t>(units)]) || FOutput.Lost();
  }

  bool Stopped() const { return FStopped; }

 private:
  bool WaitMs(int32_t ms) {
    FElapsedMs += ms;
    return FClock.WaitUntil(FStart + std::chrono::milliseconds(FElapsedMs), FStop);
  }

  TMidiOutput& FOutput;
  const TShortMessage FNoteOn;
  const TShortMessage FNoteOff;
  const int32_t FDotMs;
  const std::array<int32_t, 8> FSilenceMs;  // by the units of the walk's Silence
  const std::stop_token FStop;
  TPlayClock& FClock;
  const TPlayClock::TTimePoint FStart;
  int64_t FElapsedMs = 0;
  bool FStopped = false;
};

// The player's listener that also tells who listens which sign starts to
// sound, at its first note on.
class TEchoPlayListener : public TPlayListener {
 public:
  TEchoPlayListener(const TSignEcho& Echo, TMidiOutput& Output, const TMorseSound& Sound,
                    std::stop_token Stop, TPlayClock& Clock)
      : TPlayListener(Output, Sound, std::move(Stop), Clock), FEcho(Echo) {}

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

// The text is read and walked in pieces of this many code units.
constexpr std::size_t PIECE = 1024;

// What is read of the text before the output opens: up to and including the
// first piece that holds more than blanks (nothing, for a blank text).
std::vector<std::u16string> ReadUpToFirstSign(TTextSource& Text) {
  std::vector<std::u16string> pieces;
  std::u16string piece(PIECE, u'\0');
  while (const std::size_t n = Text.Read(piece.data(), piece.size())) {
    pieces.emplace_back(piece.data(), n);
    if (!IsBlankText(pieces.back())) return pieces;
  }
  return {};
}

// Walks what was read first, then the rest of the source, a piece at a time,
// so that a stop ends even a very long text at once.
template <class Listener>
void WalkForPlay(TTextWalk& walk, const std::vector<std::u16string>& first, TTextSource& Text,
                 Listener& listener) {
  for (const std::u16string& piece : first) {
    if (listener.Stopped()) break;
    walk.Walk(piece, listener);
  }
  std::u16string piece(PIECE, u'\0');
  while (!listener.Stopped()) {
    const std::size_t n = Text.Read(piece.data(), piece.size());
    if (n == 0) break;
    walk.Walk(std::u16string_view(piece.data(), n), listener);
  }
  if (!listener.Stopped()) walk.Finish(listener);
}

}  // namespace

void PlayMorseDirect(TMidiOutput& Output, TTextSource& Text, const TMorseSound& Sound,
                     std::stop_token Stop, TPlayClock& Clock) {
  PlayMorseText(Output, Text, Sound, std::move(Stop), {}, Clock);
}

void PlayMorseText(TMidiOutput& Output, TTextSource& Text, const TMorseSound& Sound,
                   std::stop_token Stop, const TSignEcho& Echo, TPlayClock& Clock) {
  // A text is blank when no code unit above U+0020 comes before its end; what
  // is read to learn it is played first.
  const std::vector<std::u16string> first = ReadUpToFirstSign(Text);
  if (first.empty()) return;
  if (!Output.Open()) return;
  // Taken in the order output, timer resolution, map; released the other way
  // round by the guards, whether the walk ends normally, stopped or by an exception.
  const TOutputCloser closer{Output};
  const TTimerResolutionGuard timer;
  std::unique_ptr<TMorseMap> morse = BuildMorseMapFor(Sound);

  if (Sound.ProgramChange >= 0)
    Output.Send(ProgramChangeMessage(Sound.MidiChannel, Sound.ProgramChange).Span());

  TTextWalk walk(*morse, Sound.Extended);
  if (Echo) {
    TEchoPlayListener listener(Echo, Output, Sound, std::move(Stop), Clock);
    WalkForPlay(walk, first, Text, listener);
  } else {
    TPlayListener listener(Output, Sound, std::move(Stop), Clock);
    WalkForPlay(walk, first, Text, listener);
  }
  morse.reset();
}

void PlayMorseDirect(TMidiOutput& Output, std::u16string_view Text, const TMorseSound& Sound,
                     std::stop_token Stop, TPlayClock& Clock) {
  TStringTextSource source(Text);
  PlayMorseDirect(Output, source, Sound, std::move(Stop), Clock);
}

void PlayMorseText(TMidiOutput& Output, std::u16string_view Text, const TMorseSound& Sound,
                   std::stop_token Stop, const TSignEcho& Echo) {
  TStringTextSource source(Text);
  PlayMorseText(Output, source, Sound, std::move(Stop), Echo);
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
  PlayMorseDirect(Output, AText, sound, std::move(Stop));
}

void PlayMorseDirect(std::u16string_view AText, int32_t WPM, uint8_t MidiChannel,
                     uint8_t NoteNumber, uint8_t Velocity, int32_t ProgramChange,
                     std::stop_token Stop) {
  const std::unique_ptr<TMidiOutput> output = CreateDefaultMidiOutput();
  PlayMorseDirect(*output, AText, WPM, MidiChannel, NoteNumber, Velocity, ProgramChange,
                  std::move(Stop));
}

}  // namespace zandrel
