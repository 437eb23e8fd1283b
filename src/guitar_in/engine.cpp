/*
 * Pulls mono samples from the shared ring, resamples them to the output rate, applies the selected
 * tone and gain, and limits the result. Each render call compares the ring's backlog with a target
 * and bends the reading speed by the smoothed difference, so that clocks drifting apart neither
 * drain nor flood the ring. The filter states, the fractional phase and the last two samples read
 * carry over between calls, which joins the blocks without a break.
 */
#include "guitar_in/engine.hpp"

#include <algorithm>
#include <cmath>

namespace guitar_in::monitor {
namespace {

constexpr float kPi = 3.14159265358979323846f;

struct Omega {
  float cosw, alpha;
};
Omega omega(float f0, float q, float fs) {
  const float w0 = 2.0f * kPi * f0 / fs;
  return {std::cos(w0), std::sin(w0) / (2.0f * q)};
}

// Dividing by a0 here lets Biquad::process leave that coefficient out.
Biquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
  Biquad s;
  s.b0 = b0 / a0;
  s.b1 = b1 / a0;
  s.b2 = b2 / a0;
  s.a1 = a1 / a0;
  s.a2 = a2 / a0;
  return s;
}

std::uint8_t tone_of(std::uint8_t byte) { return byte == 1 || byte == 2 ? byte : 0; }

}  // namespace

Biquad Biquad::highpass(float f0, float q, float fs) {
  auto [c, alpha] = omega(f0, q, fs);
  return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::lowpass(float f0, float q, float fs) {
  auto [c, alpha] = omega(f0, q, fs);
  return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// The gain at f0 is a squared: 1.1885022 gives about 1.41, or 3 dB.
Biquad Biquad::peaking(float f0, float q, float a, float fs) {
  auto [c, alpha] = omega(f0, q, fs);
  return normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
}

Engine::Engine(float out_rate, Shared& shared) : shared_(shared), out_rate_(out_rate) {
  scratch_.reserve(kRoom);
  clean_ = {Biquad::highpass(70.0f, 0.707f, out_rate), Biquad::peaking(2500.0f, 0.8f, 1.1885022f, out_rate)};
  drive_ = {Biquad::highpass(100.0f, 0.707f, out_rate), Biquad::lowpass(4500.0f, 0.707f, out_rate),
            Biquad::lowpass(4500.0f, 0.707f, out_rate), Biquad::peaking(1800.0f, 1.0f, 1.2589254f, out_rate)};
}

std::span<const float> Engine::render(std::size_t n) {
  scratch_.resize(n);
  const float in_rate = shared_.in_rate.load();
  // Written as a negation so that a NaN rate also ends here, before the divisions by it. The ring
  // is left unread.
  if (!(in_rate > 0.0f)) {
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    return scratch_;
  }
  const double ratio = static_cast<double>(in_rate) / static_cast<double>(out_rate_);
  const double block = std::max<std::uint32_t>(shared_.in_block.load(std::memory_order_relaxed), 32);
  const double target = static_cast<double>(n) * ratio + block;

  const std::uint64_t w = shared_.write_pos.load(std::memory_order_acquire);
  const std::uint64_t r = shared_.read_pos.load(std::memory_order_relaxed);
  const double avail = static_cast<double>(w - r);
  // A backlog far over target is cut at once, as the speed correction would take too long. With n
  // 256, ratio 1 and block 256 the target is 512 and the limit 1792; 2000 waiting samples lose
  // 1488.
  if (avail > 3.0 * target + 256.0) {
    const double k = std::max(0.0, std::trunc(avail - target));
    const std::uint64_t w2 = shared_.write_pos.load(std::memory_order_acquire);
    const std::uint64_t r2 = shared_.read_pos.load(std::memory_order_relaxed);
    // The drop is capped by the freshly read positions, so reading cannot pass writing.
    const std::uint64_t drop = std::min<std::uint64_t>(static_cast<std::uint64_t>(k), w2 - r2);
    shared_.read_pos.store(r2 + drop, std::memory_order_release);
    fill_ = target;
  } else {
    fill_ = fill_ == 0.0 ? avail : 0.98 * fill_ + 0.02 * avail;
  }

  if (n > 0) {
    // The speed changes by at most 0.5 percent: a fill of 640 against a target of 512 reads 0.25
    // percent faster.
    const double e = std::clamp((fill_ - target) / target * 0.01, -0.005, 0.005);
    const double step = (1.0 + e) * ratio;
    for (std::size_t i = 0; i < n; ++i) {
      // A ratio above 1 may use up several input samples for one output sample, hence a loop.
      while (phase_ >= 1.0) {
        older_ = newer_;
        const std::uint64_t rp = shared_.read_pos.load(std::memory_order_relaxed);
        if (shared_.write_pos.load(std::memory_order_acquire) != rp) {
          newer_ = shared_.ring[rp & Shared::kMask].load(std::memory_order_relaxed);
          // Moved on only after the slot has been read, since this hands the slot back for
          // writing.
          shared_.read_pos.store(rp + 1, std::memory_order_release);
        } else {
          // With the ring empty the last value fades toward zero instead of jumping there, which
          // would click.
          newer_ = older_ * 0.995f;
        }
        phase_ -= 1.0;
      }
      const float p = static_cast<float>(phase_);
      scratch_[i] = older_ + p * (newer_ - older_);
      phase_ += step;
    }

    const std::uint8_t tone = tone_of(shared_.tone.load(std::memory_order_relaxed));
    const float gain = shared_.gain.load();
    // Old filter state belongs to another tone's signal and would ring into the new one.
    if (tone != applied_tone_) {
      for (auto& s : clean_) s.reset();
      for (auto& s : drive_) s.reset();
      applied_tone_ = tone;
    }
    for (float& v : scratch_) {
      float y = v;
      if (tone == 1) {
        y = clean_[1].process(clean_[0].process(v));
      } else if (tone == 2) {
        const float k = std::tanh(20.0f * drive_[0].process(v));
        y = 0.4f * drive_[3].process(drive_[2].process(drive_[1].process(k)));
      }
      v = std::min(std::max(y * gain, -1.0f), 1.0f);
    }
  }

  const double latency =
      ((static_cast<double>(n) * ratio + block) / static_cast<double>(in_rate) +
       static_cast<double>(n) / static_cast<double>(out_rate_)) * 1000.0;
  shared_.latency_ms.store(static_cast<float>(latency));
  return scratch_;
}

}  // namespace guitar_in::monitor
