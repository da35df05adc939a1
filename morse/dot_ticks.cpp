#include "morse/dot_ticks.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zandrel {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// An unsigned 128-bit integer from two 64-bit halves, enough for the exact
// product of two 53-bit mantissas. Written out by hand so that compilers
// without a 128-bit type (MSVC) take the same path.
struct U128 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

U128 Mul64(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}

int BitLength(const U128& v) {
  if (v.hi != 0) return 64 + (64 - std::countl_zero(v.hi));
  if (v.lo != 0) return 64 - std::countl_zero(v.lo);
  return 0;
}

// v >> s for 0 < s < 128, and the bits shifted out compared with one half:
// -1 below, 0 exactly half, +1 above.
uint64_t ShiftRoundInfo(const U128& v, int s, int& cmpHalf) {
  U128 q, rem;
  if (s >= 64) {
    q.lo = (s == 64) ? v.hi : (v.hi >> (s - 64));
    rem.hi = (s == 64) ? 0 : (v.hi & ((uint64_t{1} << (s - 64)) - 1));
    rem.lo = v.lo;
  } else {
    q.lo = (v.lo >> s) | (v.hi << (64 - s));
    q.hi = v.hi >> s;
    rem.lo = v.lo & ((uint64_t{1} << s) - 1);
  }
  U128 half;
  if (s - 1 >= 64)
    half.hi = uint64_t{1} << (s - 1 - 64);
  else
    half.lo = uint64_t{1} << (s - 1);
  if (rem.hi != half.hi)
    cmpHalf = rem.hi < half.hi ? -1 : 1;
  else
    cmpHalf = rem.lo < half.lo ? -1 : (rem.lo == half.lo ? 0 : 1);
  return q.lo;  // callers shift so that the quotient fits 64 bits
}

// x = m × 2^e with m a whole number below 2^53.
void Decompose(double x, uint64_t& m, int& e) {
  int ex = 0;
  const double f = std::frexp(std::fabs(x), &ex);  // f in [0.5, 1)
  m = static_cast<uint64_t>(std::ldexp(f, 53));
  e = ex - 53;
}

}  // namespace

int64_t RoundProduct64Portable(double a, double b) {
  if (a == 0.0 || b == 0.0 || std::isnan(a) || std::isnan(b)) return 0;
  const bool negative = std::signbit(a) != std::signbit(b);
  if (std::isinf(a) || std::isinf(b))
    return negative ? std::numeric_limits<int64_t>::min() : kMax;

  uint64_t ma, mb;
  int ea, eb;
  Decompose(a, ma, ea);
  Decompose(b, mb, eb);
  const U128 p = Mul64(ma, mb);
  int e = ea + eb;

  // Round the exact product to 64 significant bits, ties to even.
  uint64_t q;
  const int len = BitLength(p);
  if (len > 64) {
    const int s = len - 64;
    int cmp = 0;
    q = ShiftRoundInfo(p, s, cmp);
    e += s;
    if (cmp > 0 || (cmp == 0 && (q & 1))) {
      ++q;
      if (q == 0) {  // carried out of 64 bits: 2^64 = 2^63 × 2
        q = uint64_t{1} << 63;
        ++e;
      }
    }
  } else {
    q = p.lo;
  }

  // Now the product is q × 2^e; round that to an integer, ties to even.
  uint64_t r;
  if (e >= 0) {
    if (e >= 63 || q > (static_cast<uint64_t>(kMax) >> e)) return negative ? -kMax - 1 : kMax;
    r = q << e;
  } else {
    const int k = -e;
    if (k > 64) {
      r = 0;  // below one half, since q < 2^64
    } else {
      int cmp = 0;
      const U128 v{0, q};
      r = ShiftRoundInfo(v, k, cmp);
      if (cmp > 0 || (cmp == 0 && (r & 1))) ++r;
    }
    if (r > static_cast<uint64_t>(kMax)) return negative ? -kMax - 1 : kMax;
  }
  return negative ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

bool RoundProduct64IsNative() { return LDBL_MANT_DIG == 64; }

int64_t RoundProduct64(double a, double b) {
#if LDBL_MANT_DIG == 64
  // One extended-precision multiply rounds the exact product to 64 bits; then
  // one rounding to an integer in the default mode, nearest with ties to even.
  const long double p = static_cast<long double>(a) * static_cast<long double>(b);
  if (std::isnan(p)) return 0;
  const long double r = std::nearbyint(p);
  if (r >= 9223372036854775807.0L) return kMax;
  if (r <= -9223372036854775808.0L) return -kMax - 1;
  return static_cast<int64_t>(r);
#else
  return RoundProduct64Portable(a, b);
#endif
}

}  // namespace zandrel
