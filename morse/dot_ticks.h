// The dot's length in ticks, rounded once from an extended-precision product.
#pragma once

#include <cstdint>

namespace zandrel {

// round(a × b) to the nearest integer, ties to even, where the product is first
// formed with a 64-bit mantissa (rounded to nearest, ties to even), as an x87
// extended-precision multiply does. Uses long double where it has a 64-bit
// mantissa and RoundProduct64Portable elsewhere (MSVC), so the ticks are the
// same on every compiler. Results are saturated to the int64 range.
int64_t RoundProduct64(double a, double b);

// The same result from integer arithmetic only: the exact 106-bit product of the
// two doubles, rounded to 64 significant bits, then to an integer.
int64_t RoundProduct64Portable(double a, double b);

// Whether RoundProduct64 runs on long double (true) or the portable path.
bool RoundProduct64IsNative();

}  // namespace zandrel
