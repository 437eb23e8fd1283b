// Arithmetic the detector's files share: saturating sample positions and
// the pitch of a frequency.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace guitar_in::analyzer {

inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  return r < a ? std::numeric_limits<std::uint64_t>::max() : r;
}

// ln(1 + x) for x >= 0 within a few units in the last place, without a
// call, so that a loop over many bins runs them side by side. Infinity and
// NaN come back as they went in.
inline float log_1p(float x) {
  const float v = 1.0f + x;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  // v = m * 2^e with m in [sqrt(1/2), sqrt(2)).
  const std::uint32_t shifted = bits + (0x3f800000u - 0x3f3504f3u);
  const float e = static_cast<float>(static_cast<std::int32_t>(shifted >> 23) - 127);
  const float m = std::bit_cast<float>((shifted & 0x007fffffu) + 0x3f3504f3u);
  // The mantissa's 1 + f is exact, and so is v's rounding of 1 + x.
  const float f = m - 1.0f;
  const float z = f * f;
  float y = 7.0376836292e-2f;
  y = y * f - 1.1514610310e-1f;
  y = y * f + 1.1676998740e-1f;
  y = y * f - 1.2420140846e-1f;
  y = y * f + 1.4249322787e-1f;
  y = y * f - 1.6668057665e-1f;
  y = y * f + 2.0000714765e-1f;
  y = y * f - 2.4999993993e-1f;
  y = y * f + 3.3333331174e-1f;
  y = y * f * z;
  y += -2.12194440e-4f * e;
  y += -0.5f * z;
  float r = f + y;
  r += 0.693359375f * e;
  // A select by mask: a branch here would keep the loop to one bin at a time.
  const std::uint32_t keep = 0u - static_cast<std::uint32_t>(v < std::numeric_limits<float>::infinity());
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(r) & keep) | (std::bit_cast<std::uint32_t>(v) & ~keep));
}

// The MIDI pitch of a frequency, fractional.
inline float midi_of(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

// Nearest MIDI number, saturated; NaN reads 0.
inline std::int32_t round_midi(float m) {
  if (std::isnan(m)) return 0;
  const float r = std::round(m);
  if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace guitar_in::analyzer
