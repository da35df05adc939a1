#include "audio/morse_schedule.h"

#include "morse/extended_map.h"

namespace zandrel {

namespace {

// Code units read from the source at a time.
constexpr std::size_t CHUNK_UNITS = 4096;

}  // namespace

TMorseSchedule::TMorseSchedule(TTextSource& text, const TMorseSound& sound, double sampleRate)
    : TMorseSchedule(text, MorseSeconds(sound), sampleRate, sound) {}

TMorseSchedule::TMorseSchedule(TTextSource& text, const TMorseSeconds& s, double sampleRate,
                               const TMorseSound& table)
    : FText(text),
      FMap(BuildMorseMapFor(table)),
      FWalk(*FMap, table.Extended),
      FClock(s, sampleRate),
      FChunk(CHUNK_UNITS, u'\0') {}

void TMorseSchedule::Add(TSampleClock::EKind kind, bool tone) {
  const int64_t end = FClock.Add(kind);
  // A silence right after a silence lengthens it.
  if (!tone && !FQueue.empty() && !FQueue.back().Tone) {
    FQueue.back().End = end;
    return;
  }
  FQueue.push_back({tone, end});
}

void TMorseSchedule::Tone(int32_t units) {
  Add(TSampleClock::ToneKind(units), true);
}

void TMorseSchedule::Silence(int32_t units) {
  Add(TSampleClock::SilenceKind(units), false);
}

bool TMorseSchedule::Next(TAudioElement& element) {
  // The last queued element may still grow (a silence followed by more
  // silence in the next chunk), so it is handed out only at the end of the text.
  while (FNext + 1 >= FQueue.size() && !FEnded) {
    if (FNext > 0) {
      FQueue.erase(FQueue.begin(), FQueue.begin() + static_cast<std::ptrdiff_t>(FNext));
      FNext = 0;
    }
    const std::size_t n = FText.Read(FChunk.data(), FChunk.size());
    if (n == 0) {
      FWalk.Finish(*this);  // a prosign cut short at the end of the text
      // A text that ends on a character: the rest of a word gap after it.
      if (FTrailingGap == ETrailingGap::Word && FWalk.AfterChar())
        Silence(INTER_WORD_UNITS - INTER_CHAR_UNITS);
      FEnded = true;
      break;
    }
    FWalk.Walk(std::u16string_view(FChunk.data(), n), *this);
  }
  if (FNext >= FQueue.size()) return false;
  element = FQueue[FNext++];
  return true;
}

int64_t MorseSampleCount(TTextSource& text, const TMorseSound& sound, double sampleRate) {
  TMorseSchedule schedule(text, sound, sampleRate);
  TAudioElement e;
  int64_t end = 0;
  while (schedule.Next(e)) end = e.End;
  return end;
}

}  // namespace zandrel
