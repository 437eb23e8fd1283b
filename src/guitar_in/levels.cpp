// Levels and copies of the sample ring, which keeps the last kRing samples.
#include <algorithm>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {

float Analyzer::db(std::uint64_t from, std::uint64_t to) const {
  float sum = 0.0f;
  for (std::uint64_t p = from; p < to; ++p) {
    const float y = sample_ring_[p % kRing];
    sum += y * y;
  }
  const std::uint64_t n = std::max<std::uint64_t>(to > from ? to - from : 0, 1);
  return 10.0f * std::log10(sum / static_cast<float>(n) + 1e-12f);
}

// The loudest level of the attack's first 30 ms: a slow attack (a
// distorted patch, a soft finger) reaches its level only after a while.
float Analyzer::attack_db(std::uint64_t p) const {
  float loudest = db(p, p + attack_span_);
  const std::uint64_t end = std::min(p + attack_wait_, sample_count_);
  for (std::uint64_t s = p + attack_span_ / 2; s + attack_span_ <= end; s += attack_span_ / 2)
    loudest = std::fmax(loudest, db(s, s + attack_span_));
  return loudest;
}

std::span<const float> Analyzer::copy(std::uint64_t from, std::uint64_t to) {
  const std::size_t n = static_cast<std::size_t>(to > from ? to - from : 0);
  copy_buf_.resize(n);
  for (std::size_t i = 0; i < n; ++i) copy_buf_[i] = sample_ring_[(from + i) % kRing];
  return std::span<const float>(copy_buf_.data(), n);
}

}  // namespace guitar_in::analyzer
