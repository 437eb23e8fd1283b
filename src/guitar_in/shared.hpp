// The lock-free block where the capture callback and the input monitor
// meet: a single-producer, single-consumer ring of mono input samples and a
// few atomic parameters. Nothing in it ever waits.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace guitar_in::monitor {

// A 32-bit float held as its bit pattern.
class AtomicF32 {
 public:
  explicit AtomicF32(float v = 0.0f) : bits_(std::bit_cast<std::uint32_t>(v)) {}
  float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
  void store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> bits_;
};

struct Shared {
  static constexpr std::size_t kRing = 16384;
  static constexpr std::uint64_t kMask = kRing - 1;

  std::array<std::atomic<float>, kRing> ring{};
  std::atomic<std::uint64_t> write_pos{0};
  std::atomic<std::uint64_t> read_pos{0};
  AtomicF32 in_rate{0.0f};
  std::atomic<std::uint32_t> in_block{0};
  AtomicF32 gain{1.0f};
  AtomicF32 latency_ms{0.0f};
  // Set while a monitor plays: the number of the monitor start that raised
  // it, so that a replaced monitor's thread cannot clear its successor's.
  std::atomic<std::uint64_t> on{0};
  std::atomic<std::uint8_t> tone{0};

  bool playing() const { return on.load(std::memory_order_relaxed) != 0; }

  // Capture side: publishes rate and block length, and while a monitor
  // plays appends what fits of the block. Returns the count appended.
  std::size_t feed(std::span<const float> block, float rate);
};

extern Shared SHARED;

}  // namespace guitar_in::monitor
