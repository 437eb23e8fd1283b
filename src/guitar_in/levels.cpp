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

// The level of the second difference, which weighs each partial by the
// square of its frequency: the pick's noise and fresh upper partials, not
// the low partials a ringing string sustains.
float Analyzer::edge_db(std::uint64_t from, std::uint64_t to) const {
  float sum = 0.0f;
  for (std::uint64_t p = std::max<std::uint64_t>(from, 2); p < to; ++p) {
    const float d = (sample_ring_[p % kRing] - 2.0f * sample_ring_[(p - 1) % kRing]) + sample_ring_[(p - 2) % kRing];
    sum += d * d;
  }
  const std::uint64_t n = std::max<std::uint64_t>(to > from ? to - from : 0, 1);
  return 10.0f * std::log10(sum / static_cast<float>(n) + 1e-12f);
}

// The jump of the pick itself: the loudest 6 ms of edge level around the
// onset over the edge level of the span before it. A re-pick of a ringing
// string barely lifts the level but starts its upper partials afresh; a
// vibrato, a bend or a tremolo changes them slowly.
float Analyzer::pick_jump(std::uint64_t p) const {
  constexpr std::uint64_t kEdge = 256, kLead = 64, kReach = 320, kStep = 32;
  const std::uint64_t span = std::max<std::uint64_t>(512, low_period_);
  if (p < kLead + span) return 0.0f;
  const float before = edge_db(p - kLead - span, p - kLead);
  float after = -120.0f;
  const std::uint64_t end = std::min(p + kReach, sample_count_);
  for (std::uint64_t s = p - kLead; s + kEdge <= end; s += kStep) after = std::fmax(after, edge_db(s, s + kEdge));
  return after - before;
}

std::span<const float> Analyzer::copy(std::uint64_t from, std::uint64_t to) {
  const std::size_t n = static_cast<std::size_t>(to > from ? to - from : 0);
  copy_buf_.resize(n);
  for (std::size_t i = 0; i < n; ++i) copy_buf_[i] = sample_ring_[(from + i) % kRing];
  return std::span<const float>(copy_buf_.data(), n);
}

}  // namespace guitar_in::analyzer
