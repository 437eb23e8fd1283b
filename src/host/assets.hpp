// The asset table: every file of the page, Brotli-compressed at build time
// and linked into the executable, looked up by exact served path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct AssetEntry {
  std::string_view path;               // served path, beginning with "/"
  std::span<const std::uint8_t> data;  // Brotli stream
  std::size_t size = 0;                // bytes once decompressed
};

class AssetTable {
 public:
  explicit AssetTable(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {}
  // The table linked into this executable.
  static const AssetTable& builtin();

  const AssetEntry* find(std::string_view path) const;
  const std::vector<AssetEntry>& entries() const { return entries_; }
  // Decompressed bytes of a path, shared by the requests that hold them at
  // once and freed after the last (the page's scripts, fonts and SoundFont,
  // about 5 MB, are each fetched once or twice); none for a path outside the
  // table.
  std::shared_ptr<const std::vector<std::uint8_t>> read(std::string_view path) const;

  std::size_t packed_bytes() const;
  std::size_t unpacked_bytes() const;

 private:
  std::vector<AssetEntry> entries_;
};

// Decompresses one Brotli stream of a known size; throws on corrupt data.
std::vector<std::uint8_t> brotli_decompress(std::span<const std::uint8_t> data, std::size_t size);

}  // namespace host
