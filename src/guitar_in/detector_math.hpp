// Arithmetic the detector's files share: saturating sample positions and
// the pitch of a frequency.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace guitar_in::analyzer {

inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  return r < a ? std::numeric_limits<std::uint64_t>::max() : r;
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
