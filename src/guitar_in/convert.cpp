/*
 * Turns device samples of five formats into floats and back, scaling integers by a power of two so
 * that full scale meets 1.0.
 */
#include "guitar_in/convert.hpp"

#include <cmath>

namespace guitar_in::convert {
namespace {

float finite(float s) { return std::isfinite(s) ? s : 0.0f; }

// s * scale truncated toward zero and limited to lo .. hi.
template <typename T>
T saturate(float s, double scale, double lo, double hi) {
  // The product is formed in double, which holds 2147483647 exactly; a float would round that
  // limit up, out of the int32 range. At 1.0, to_i16 gets 32768 here and limits it to 32767.
  double v = std::trunc(static_cast<double>(finite(s)) * scale);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<T>(v);
}

}  // namespace

float from_i8(std::int8_t x) { return std::ldexp(static_cast<float>(x), -7); }
float from_i16(std::int16_t x) { return std::ldexp(static_cast<float>(x), -15); }
float from_i32(std::int32_t x) { return std::ldexp(static_cast<float>(x), -31); }
// Flipping the top bit moves the unsigned midpoint to zero: 0x8000 gives 0.0, and 0 gives -32768,
// hence -1.0.
float from_u16(std::uint16_t x) { return from_i16(static_cast<std::int16_t>(x ^ 0x8000u)); }
float from_f32(float x) { return finite(x); }

std::int8_t to_i8(float s) { return saturate<std::int8_t>(s, 128.0, -128.0, 127.0); }
std::int16_t to_i16(float s) { return saturate<std::int16_t>(s, 32768.0, -32768.0, 32767.0); }
std::int32_t to_i32(float s) { return saturate<std::int32_t>(s, 2147483648.0, -2147483648.0, 2147483647.0); }
std::uint16_t to_u16(float s) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(s)) ^ 0x8000u); }
float to_f32(float s) { return finite(s); }

}  // namespace guitar_in::convert
