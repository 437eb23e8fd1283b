/*
 * Appends captured samples to the ring; both positions only count up, and the mask turns them into
 * slots, so `w - r` is the fill level.
 */
#include "guitar_in/shared.hpp"

namespace guitar_in::monitor {

Shared SHARED;

std::size_t Shared::feed(std::span<const float> block, float rate) {
  in_rate.store(rate);
  in_block.store(static_cast<std::uint32_t>(block.size()), std::memory_order_relaxed);
  if (!playing()) return 0;
  std::uint64_t w = write_pos.load(std::memory_order_relaxed);
  const std::uint64_t r = read_pos.load(std::memory_order_acquire);
  std::size_t n = 0;
  while (n < block.size() && w - r < kRing) {
    ring[w & kMask].store(block[n], std::memory_order_relaxed);
    ++w;
    ++n;
  }
  // Release order lets a reader that acquires this position see the samples stored above.
  write_pos.store(w, std::memory_order_release);
  return n;
}

}  // namespace guitar_in::monitor
