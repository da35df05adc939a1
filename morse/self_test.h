// The Morse table self-test: a freshly built map against a separately stored
// reference copy of the table, Ref.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "morse/morse_map.h"

namespace zandrel {

// One pair of the reference table.
struct TMorsePair {
  char16_t Ch;
  const char* Code;
};

// The reference copy of the Morse table: the same 82 pairs as BuildMorseMap
// inserts, in the same order, stored apart from it.
extern const std::array<TMorsePair, 82> Ref;

inline constexpr const char* SELF_TEST_OK = "Morse map: OK (all 82 code match)";
inline constexpr const char* SELF_TEST_NO_MATCH = "No match:\r\n";

// Outcome of one self-test run. Text is UTF-8; lines end in CR LF.
struct TSelfTestReport {
  bool Ok = false;              // every pair of Ref found with the same code
  std::vector<std::string> Errors;  // one report line per fault, in Ref's order
  std::string Text;             // the message to show: SELF_TEST_OK or the warning
};

// Compares map with Ref, one way: for each reference pair, is it a key of map
// with that code? Extra keys of map are not looked for.
TSelfTestReport CompareWithRef(const TMorseMap& map);

// Builds a fresh map with BuildMorseMap and compares it with Ref.
TSelfTestReport RunMorseSelfTest();

// One UTF-16 code unit as UTF-8 (a lone surrogate becomes U+FFFD).
std::string CodeUnitToUtf8(char16_t ch);

}  // namespace zandrel
