// The monitor's signal path: resampling from the input ring with drift
// correction, the dry, clean and drive tones, volume and limiter, and the
// latency estimate. One engine per output stream, run on its audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "guitar_in/shared.hpp"

namespace guitar_in::monitor {

struct Biquad {
  float a1 = 0, a2 = 0, z1 = 0, z2 = 0, b0 = 1, b1 = 0, b2 = 0;

  static Biquad highpass(float f0, float q, float fs);
  static Biquad lowpass(float f0, float q, float fs);
  static Biquad peaking(float f0, float q, float a, float fs);
  float process(float u) {
    const float y = b0 * u + z1;
    z1 = b1 * u - a1 * y + z2;
    z2 = b2 * u - a2 * y;
    return y;
  }
  void reset() { z1 = z2 = 0.0f; }
};

class Engine {
 public:
  static constexpr std::size_t kRoom = 4096;

  explicit Engine(float out_rate, Shared& shared = SHARED);
  // n mono samples in -1 .. 1, valid until the next call.
  std::span<const float> render(std::size_t n);

  double fill() const { return fill_; }

 private:
  Shared& shared_;
  std::vector<float> scratch_;
  double phase_ = 0.0;
  double fill_ = 0.0;
  float older_ = 0.0f, newer_ = 0.0f;
  std::array<Biquad, 2> clean_;
  std::array<Biquad, 4> drive_;
  std::uint8_t applied_tone_ = 0;
  float out_rate_;
};

}  // namespace guitar_in::monitor
