#include "audio/morse_schedule.h"

#include <cmath>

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
      FChunk(CHUNK_UNITS, u'\0') {
  FSamples[DOT] = s.Dot * sampleRate;
  FSamples[DASH] = s.Dash * sampleRate;
  FSamples[INTRA] = s.Intra * sampleRate;
  FSamples[CHAR_REST] = (s.InterChar - s.Intra) * sampleRate;
  FSamples[WORD_REST] = (s.InterWord - s.InterChar) * sampleRate;
  FSamples[WORD] = s.InterWord * sampleRate;
}

int64_t TMorseSchedule::EdgeSample() const {
  double t = 0;
  for (int k = 0; k < KIND_COUNT; ++k) t += static_cast<double>(FCount[k]) * FSamples[k];
  return std::llround(t);
}

void TMorseSchedule::Add(EKind kind, bool tone) {
  ++FCount[kind];
  const int64_t end = EdgeSample();
  // A silence right after a silence lengthens it.
  if (!tone && !FQueue.empty() && !FQueue.back().Tone) {
    FQueue.back().End = end;
    return;
  }
  FQueue.push_back({tone, end});
}

void TMorseSchedule::Tone(int32_t units) {
  Add(units == DOT_UNITS ? DOT : DASH, true);
}

void TMorseSchedule::Silence(int32_t units) {
  switch (units) {
    case INTRA_UNITS:
      Add(INTRA, false);
      break;
    case INTER_CHAR_UNITS - INTRA_UNITS:
      Add(CHAR_REST, false);
      break;
    case INTER_WORD_UNITS - INTER_CHAR_UNITS:
      Add(WORD_REST, false);
      break;
    default:
      Add(WORD, false);
      break;
  }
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
