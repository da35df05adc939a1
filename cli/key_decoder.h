// The decoder key prints the keyed text with. It has the shape of the core's
// incremental decoder (tones and gaps in, text out, a character once the
// silence after it reaches two dots, a word space at five); until that decoder
// is in the core, this small one stands in for it: it sorts each tone against
// two dots, each gap against two and five, and follows the operator's speed
// from the tones. Swap it for the core's by changing the alias below.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "morse/morse_map.h"

namespace zandrel::cli {

class TKeyStandInDecoder {
 public:
  struct TOptions {
    bool extended = false;
    double dotHint = 0;  // the first dot estimate, in the stream's unit
  };

  explicit TKeyStandInDecoder(TOptions Options)
      : FDot(Options.dotHint > 0 ? Options.dotHint : 1), FMap(BuildMorseMap()) {}

  // A key-down of this length.
  void Tone(double Length) {
    const bool dah = Length >= 2 * FDot;
    FSigns += dah ? '-' : '.';
    // The speed follows the operator, a fifth of the way at each element.
    FDot += ((dah ? Length / 3 : Length) - FDot) / 5;
    FDecided = 0;
  }

  // The key-up that followed the last tone, now over.
  void Gap(double Length) { Silence(Length); }

  // The key has been up this long so far.
  void Silence(double SoFar) {
    if (FDecided < 1 && SoFar >= 2 * FDot) {
      EndCharacter();
      FDecided = 1;
    }
    if (FDecided < 2 && SoFar >= 5 * FDot) {
      if (FWordOpen) FText += ' ';
      FWordOpen = false;
      FDecided = 2;
    }
  }

  void Finish() { EndCharacter(); }

  std::string TakeText() {
    std::string text;
    text.swap(FText);
    return text;
  }

  double Dot() const { return FDot; }

 private:
  void EndCharacter() {
    if (FSigns.empty()) return;
    char found = '*';  // a sign of no character
    for (char16_t c = 0x20; c < 0x7F; ++c)
      if (const std::string* code = FMap->Find(c); code != nullptr && *code == FSigns) {
        found = static_cast<char>(c);
        break;
      }
    FText += found;
    FSigns.clear();
    FWordOpen = true;
  }

  double FDot;
  std::unique_ptr<TMorseMap> FMap;
  std::string FSigns;
  std::string FText;
  int FDecided = 2;  // 1: the character ended, 2: the word too
  bool FWordOpen = false;
};

using TKeyDecoder = TKeyStandInDecoder;

}  // namespace zandrel::cli
