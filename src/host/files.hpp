// Whole-file access for the page, outside the GTK layer so it can be tested.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::files {

// Reads a whole file; the error text is set on failure.
std::optional<std::vector<std::uint8_t>> read_all(const std::filesystem::path& path, std::string& error);

// Writes a whole file through a temporary file in the same folder that is
// renamed over the target, so a crash mid-write never leaves half a score.
// An existing target keeps its permission bits. Returns the error text.
std::optional<std::string> write_atomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);

// Creates a directory; with `recursive` also its missing parents.
std::optional<std::string> make_dir(const std::filesystem::path& path, bool recursive);

}  // namespace host::files
