// Whole-file access for the page, outside the GTK layer so it can be tested.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::files {

// Files larger than this are not read into memory.
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

// Reads a whole regular file of at most `limit` bytes; never waits for a
// writer (a FIFO, a device or a folder is "Not a regular file"). The error
// text is set on failure.
std::optional<std::vector<std::uint8_t>> read_all(const std::filesystem::path& path, std::string& error,
                                                  std::uint64_t limit = kMaxFileSize);

// Writes a whole file through a temporary file in the same folder that is
// renamed over the target, so a crash mid-write never leaves half a score.
// A symbolic link is followed and kept; an existing target keeps its
// permission bits and, where the process may keep them, its owner and
// group. Returns the error text.
std::optional<std::string> write_atomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);

// The system calls of a write, so that a test can make each one fail.
struct WriteCalls {
  ssize_t (*write)(int, const void*, size_t) = ::write;
  int (*fsync)(int) = ::fsync;
  int (*fchmod)(int, mode_t) = ::fchmod;
  int (*close)(int) = ::close;
  int (*rename)(const char*, const char*) = ::rename;
};
std::optional<std::string> write_atomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& data,
                                        const WriteCalls& calls);

// The temporary of a write to the file `name` is ".<name>.tmp-<pid>-<n>"
// in the same folder. One left by a writer that died (a kill mid-write) is
// removed by the next write to the same file: its pid runs no more, or it
// has not changed for kStaleAfter (its pid reused, or a name without one).
inline constexpr std::chrono::seconds kStaleAfter{600};

// Whether something exists at the path (a dangling link does not); none
// with the error text when that cannot be told (a link loop, a long name).
std::optional<bool> exists(const std::filesystem::path& path, std::string& error);

// Creates a directory; with `recursive` also its missing parents.
std::optional<std::string> make_dir(const std::filesystem::path& path, bool recursive);

}  // namespace host::files
