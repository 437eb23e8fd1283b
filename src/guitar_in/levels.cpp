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

// The share of a span's energy that a period does not repeat: what is left
// of the samples after the best scaled copy of those a period before, over
// the span's energy. The scale takes out a decay, a swell or a release, which
// change the wave's size and not its shape.
float Analyzer::unrepeated(std::uint64_t from, std::uint64_t to, float period) const {
  const auto whole = static_cast<std::uint64_t>(period);
  const float frac = period - static_cast<float>(whole);
  float energy = 0.0f, before = 0.0f, cross = 0.0f;
  for (std::uint64_t t = from; t < to; ++t) {
    const float y = sample_ring_[t % kRing];
    const float a = sample_ring_[(t - whole) % kRing], b = sample_ring_[(t - whole - 1) % kRing];
    const float x = a + frac * (b - a);
    energy += y * y;
    before += x * x;
    cross += y * x;
  }
  if (!(energy > 0.0f) || !(before > 0.0f)) return 1.0f;
  return std::clamp(1.0f - (cross / energy) * (cross / before), 0.0f, 1.0f);
}

// A pick of a ringing string starts it afresh: for a moment the samples
// stop repeating the period they held, however little the level changes; a
// vibrato, a swell or a tremolo keeps repeating it. The period is the one
// within 3% of the ringing pitch that repeats best in the 30 ms before the
// onset (the candidate may lie a little after the pick). The break is the
// largest jump in dB of the share a period does not repeat, from the least
// of the windows before to a later one; a share under -27 dB is as periodic
// as a string rings.
float Analyzer::period_break(std::uint64_t p, float hz) const {
  constexpr std::uint64_t kEdge = 256, kReach = 640, kStep = 64;
  constexpr float kNewWave = 0.14f;  // -8.5 dB
  float period = rate_ / hz;
  if (!(period >= 2.0f)) return 0.0f;
  period *= std::ceil(32.0f / period);
  const std::uint64_t back = off_guard_ + kEdge;
  const auto longest = static_cast<std::uint64_t>(1.03f * period) + 2;
  if (p < back + longest || sample_count_ - (p - back - longest) > kRing) return 0.0f;
  const std::uint64_t first = p - back;
  float least = 1.0f;
  const float ringing = period, reach = std::fmax(0.03f * period, 0.5f);
  for (float lag = ringing - reach; lag <= ringing + reach + 1e-3f; lag += 0.5f) {
    const float share = unrepeated(first, first + kEdge, lag);
    if (share < least) {
      least = share;
      period = lag;
    }
  }
  least = std::fmax(least, 0.002f);
  auto share_at = [&](std::uint64_t s) {
    float share = 1.0f;
    for (float lag : {period - 0.5f, period, period + 0.5f}) share = std::fmin(share, unrepeated(s, s + kEdge, lag));
    return share;
  };
  float jump = 0.0f, at_break = 0.0f;
  const std::uint64_t end = std::min(p + kReach, sample_count_);
  for (std::uint64_t s = first + kStep; s + kEdge <= end; s += kStep) {
    const float share = share_at(s);
    if (share / least > jump) {
      jump = share / least;
      at_break = share;
    }
    least = std::fmax(std::fmin(least, share), 0.002f);
  }
  // A new wave leaves a good part of the window unrepeated; a swell of the
  // ringing pitch only changes its size by a little each period.
  if (!(jump > 0.0f) || at_break < kNewWave) return 0.0f;
  return 10.0f * std::log10(jump);
}

std::span<const float> Analyzer::copy(std::uint64_t from, std::uint64_t to) {
  const std::size_t n = static_cast<std::size_t>(to > from ? to - from : 0);
  copy_buf_.resize(n);
  for (std::size_t i = 0; i < n; ++i) copy_buf_[i] = sample_ring_[(from + i) % kRing];
  return std::span<const float>(copy_buf_.data(), n);
}

}  // namespace guitar_in::analyzer
