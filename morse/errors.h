// Errors raised by Zandrel's core. Every failure is an exception whose message a
// user can act on; the window shows it in an error box, the command line on stderr.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace zandrel {

// Base of every error the core raises.
class EZandrelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A signed 32-bit sum, difference or product left its range.
class EIntOverflow : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// A value does not fit where it must go (a byte, 16 bits, three tempo bytes...).
class ERangeError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// An integer division by zero.
class EDivByZero : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// A file could not be created; the message names the path and the system's reason.
class EFCreateError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// A stream could not take all the bytes given to it (a full disk, a closed pipe).
class EWriteError : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// A key was inserted twice into a map that allows each key once.
class EDuplicateKey : public EZandrelError {
 public:
  using EZandrelError::EZandrelError;
};

// Checked signed 32-bit arithmetic: an overflow raises EIntOverflow, never wraps.
// Each is formed in 64 bits, where it cannot overflow, and then range-checked.
inline int32_t CheckedNarrow(int64_t v, const char* what) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EIntOverflow(what);
  return static_cast<int32_t>(v);
}
inline int32_t CheckedAdd(int32_t a, int32_t b, const char* what = "integer overflow") {
  return CheckedNarrow(int64_t{a} + b, what);
}
inline int32_t CheckedSub(int32_t a, int32_t b, const char* what = "integer overflow") {
  return CheckedNarrow(int64_t{a} - b, what);
}
inline int32_t CheckedMul(int32_t a, int32_t b, const char* what = "integer overflow") {
  return CheckedNarrow(int64_t{a} * b, what);
}

// Converts a value into a byte with a range check: 0..255, else ERangeError.
inline uint8_t CheckedByte(int64_t value, const char* what = "value") {
  if (value < 0 || value > 255)
    throw ERangeError(std::string(what) + " " + std::to_string(value) +
                      " is out of range (0 to 255)");
  return static_cast<uint8_t>(value);
}

}  // namespace zandrel
