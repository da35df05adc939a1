// A seeded generator of English-like text for the export benchmarks: words
// drawn from a fixed frequency list, sentences with punctuation, some numbers,
// line breaks and paragraphs. The same seed and size give the same bytes on
// every machine (its own random generator, no std distributions).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel::bench {

// splitmix64: small, fast, and the same sequence everywhere.
class TSplitMix64 {
 public:
  explicit TSplitMix64(uint64_t seed) : FState(seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in 0..n-1 (n small, so the bias of the modulo does not matter).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t FState;
};

struct TWeightedWord {
  std::string_view word;
  uint32_t weight;  // relative frequency, roughly as in running English text
};

// The most common English words with rough relative frequencies.
inline constexpr std::array<TWeightedWord, 100> CORPUS_WORDS{{
    {"the", 620},  {"of", 290},   {"and", 270},   {"to", 250},   {"a", 210},    {"in", 180},
    {"is", 100},   {"that", 100}, {"for", 90},    {"it", 90},    {"was", 85},   {"on", 70},
    {"with", 70},  {"he", 65},    {"as", 65},     {"you", 60},   {"be", 60},    {"at", 55},
    {"by", 55},    {"this", 50},  {"had", 45},    {"not", 45},   {"are", 45},   {"but", 45},
    {"from", 45},  {"or", 40},    {"have", 40},   {"an", 38},    {"they", 36},  {"which", 35},
    {"one", 34},   {"were", 33},  {"her", 32},    {"all", 31},   {"she", 30},   {"there", 29},
    {"would", 28}, {"their", 27}, {"we", 26},     {"him", 25},   {"been", 24},  {"has", 23},
    {"when", 22},  {"who", 21},   {"will", 21},   {"more", 20},  {"no", 20},    {"if", 19},
    {"out", 19},   {"so", 18},    {"said", 18},   {"what", 17},  {"up", 17},    {"its", 16},
    {"about", 16}, {"into", 15},  {"than", 15},   {"them", 14},  {"can", 14},   {"only", 14},
    {"other", 13}, {"new", 13},   {"some", 12},   {"could", 12}, {"time", 12},  {"these", 11},
    {"two", 11},   {"may", 11},   {"then", 10},   {"do", 10},    {"first", 10}, {"any", 9},
    {"my", 9},     {"now", 9},    {"such", 9},    {"like", 8},   {"our", 8},    {"over", 8},
    {"man", 8},    {"me", 7},     {"even", 7},    {"most", 7},   {"made", 7},   {"after", 6},
    {"also", 6},   {"did", 6},    {"many", 6},    {"before", 5}, {"must", 5},   {"through", 5},
    {"years", 5},  {"where", 5},  {"much", 5},    {"your", 5},   {"way", 4},    {"well", 4},
    {"down", 4},   {"should", 4}, {"because", 4}, {"each", 4},
}};

// Writes exactly `size` bytes of English-like ASCII text for `seed`. The text
// ends with one line feed (when size > 0), as a saved text file does.
inline std::string MakeCorpus(uint64_t seed, std::size_t size) {
  uint32_t total = 0;
  for (const auto& w : CORPUS_WORDS) total += w.weight;
  TSplitMix64 rng(seed);
  auto pickWord = [&]() -> std::string_view {
    uint32_t r = rng.Below(total);
    for (const auto& w : CORPUS_WORDS) {
      if (r < w.weight) return w.word;
      r -= w.weight;
    }
    return CORPUS_WORDS[0].word;
  };

  std::string out;
  out.reserve(size + 64);
  std::size_t lineLen = 0;
  while (out.size() < size) {
    // One sentence: 4 to 20 words, a capital first letter, inner commas and
    // other marks now and then, a number in one word of 30.
    const uint32_t words = 4 + rng.Below(17);
    for (uint32_t i = 0; i < words; ++i) {
      std::string word;
      if (rng.Below(30) == 0) {
        word = std::to_string(rng.Below(rng.Below(2) == 0 ? 100 : 10000));
      } else {
        word = std::string(pickWord());
        if (i == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (rng.Below(60) == 0) word = "\"" + word + "\"";
        if (rng.Below(80) == 0) word = "(" + word + ")";
      }
      if (i + 1 < words) {
        const uint32_t m = rng.Below(100);
        if (m < 7)
          word += ',';
        else if (m == 7)
          word += ';';
        else if (m == 8)
          word += ':';
        else if (m == 9)
          word += " -";
      } else {
        const uint32_t e = rng.Below(20);
        word += e == 0 ? '?' : e == 1 ? '!' : '.';
      }
      // Lines of about 72 characters; a word never runs past the break.
      if (lineLen > 0 && lineLen + 1 + word.size() > 72) {
        out += '\n';
        lineLen = 0;
      } else if (lineLen > 0) {
        out += ' ';
        ++lineLen;
      }
      out += word;
      lineLen += word.size();
    }
    // A paragraph ends after one sentence in eight: an empty line.
    if (rng.Below(8) == 0) {
      out += "\n\n";
      lineLen = 0;
    }
  }
  out.resize(size);
  if (size > 0) out.back() = '\n';
  return out;
}

}  // namespace zandrel::bench
