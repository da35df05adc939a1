// Throughput of the Morse track builder, in bytes of input text per second
// (one byte of the ASCII corpus is one UTF-16 code unit).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "export/corpus.h"
#include "midifile/morse_track.h"

namespace {

constexpr uint64_t SEED = 1;

std::u16string CorpusText(std::size_t size) {
  const std::string ascii = zandrel::bench::MakeCorpus(SEED, size);
  return std::u16string(ascii.begin(), ascii.end());
}

// A stream that takes the bytes and keeps none of them.
class TDiscardStream final : public zandrel::TStream {
 public:
  void WriteBuffer(const void* data, std::size_t count) override {
    benchmark::DoNotOptimize(data);
    FCount += count;
  }
  std::size_t FCount = 0;
};

// The whole payload as one byte array, with the window's saving parameters.
void BM_BuildMorseTrackData(benchmark::State& state) {
  const std::u16string text = CorpusText(static_cast<std::size_t>(state.range(0)));
  std::size_t payload = 0;
  for (auto _ : state) {
    const zandrel::TByteArray track =
        zandrel::BuildMorseTrackData(text, 18, 480, 120, 0, 77, 100, -1);
    payload = track.size();
    benchmark::DoNotOptimize(track.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["payload_bytes"] = static_cast<double>(payload);
}
BENCHMARK(BM_BuildMorseTrackData)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The streamed file through a reused buffer: the track is walked twice (its
// length is counted first), nothing of it is held.
void BM_StreamMorseMidi(benchmark::State& state) {
  const std::u16string text = CorpusText(static_cast<std::size_t>(state.range(0)));
  const zandrel::TMidiFileParams params;  // the window's saving parameters
  for (auto _ : state) {
    TDiscardStream out;
    zandrel::TStringTextSource source(text);
    zandrel::StreamMorseMidi(out, source, params);
    benchmark::DoNotOptimize(out.FCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StreamMorseMidi)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
