/*
 * Finds assets by a linear search over the entries and unpacks them on demand. read() goes through
 * find(), then a process-wide cache of weak pointers, and calls brotli_decompress() only when no
 * caller still holds the bytes.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace host {

std::vector<std::uint8_t> brotli_decompress(std::span<const std::uint8_t> data, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::size_t out_size = size;
  auto result = BrotliDecoderDecompress(data.size(), data.data(), &out_size, out.data());
  // A stream that unpacks to fewer bytes than the entry states also counts as corrupt, so callers
  // get exactly `size` bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) {
    throw std::runtime_error("corrupt asset data");
  }
  return out;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  for (const auto& e : entries_) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

std::shared_ptr<const std::vector<std::uint8_t>> AssetTable::read(std::string_view path) const {
  static std::mutex mutex;
  static std::map<const AssetEntry*, std::weak_ptr<const std::vector<std::uint8_t>>> cache;
  const AssetEntry* e = find(path);
  if (!e) return nullptr;
  // Held during decompression too, so simultaneous first reads of one path unpack it once and
  // share the result.
  std::lock_guard lock(mutex);
  auto& slot = cache[e];
  auto bytes = slot.lock();
  if (!bytes) {
    bytes = std::make_shared<const std::vector<std::uint8_t>>(brotli_decompress(e->data, e->size));
    slot = bytes;
  }
  return bytes;
}

std::size_t AssetTable::packed_bytes() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.data.size();
  return n;
}

std::size_t AssetTable::unpacked_bytes() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.size;
  return n;
}

}  // namespace host
