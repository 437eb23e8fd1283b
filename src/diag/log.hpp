// The diagnostic log: one plain-text file per launch that any thread may
// append a line to. Best effort: when no folder is usable every call is a
// no-op and the program runs the same without it.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

// "YYYY-MM-DD HH:MM:SS.mmm" in UTC; milliseconds truncated, instants before
// 1970 clamp to the epoch.
std::string time_text(std::chrono::system_clock::time_point t);
std::string utc_now();
// The time text as "YYYY-MM-DD-HH-MM-SS", for file names.
std::string stamp_of(std::string_view time_text);
std::string stamp();

// One line of the file, line feed included. Control characters inside the
// text are escaped (\n, \r, \t, \xNN, \u0080 to \u009f) and so is the
// backslash (\\), so that a text cannot pass itself off as other lines or
// drive the terminal of whoever reads the log.
std::string format_line(std::string_view time, std::chrono::nanoseconds since_start, std::string_view tag,
                        std::string_view text);

// What the folder candidates are made from; none stands for "not known".
struct Environment {
  std::optional<std::filesystem::path> executable;
  std::optional<std::string> xdg_state_home;
  std::optional<std::string> home;
  std::optional<std::string> tmpdir;
  // QUORVALIN_TEST_LOG_DIR: tests running side by side keep their logs apart
  std::optional<std::string> test_log_dir = std::nullopt;
};
Environment current_environment();
// Log folders in the order they are tried.
std::vector<std::filesystem::path> folder_candidates(const Environment& env);

// A mutex around the open log, if any. The process has one (`LOG`); tests
// make their own.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // Opens the session file in the first folder that works; silent on failure.
  void open(const std::vector<std::filesystem::path>& folders);
  void log(std::string_view tag, std::string_view text);
  // A fresh capture file path in the log folder, unique within the folder.
  std::optional<std::filesystem::path> wav_path(std::string_view name);
  std::optional<std::string> dir();
  std::optional<std::filesystem::path> file();

 private:
  struct Open {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::chrono::steady_clock::time_point start;
    int fd = -1;
  };
  void write_line(const Open& open, std::string_view tag, std::string_view text);

  std::mutex mutex_;
  std::optional<Open> open_;
  std::set<std::filesystem::path> handed_out_;
};

extern Journal LOG;

// Opens `LOG` from the process's own environment; called first at start-up.
void init();
void log(std::string_view tag, std::string_view text);
std::optional<std::filesystem::path> wav_path(std::string_view name);
std::optional<std::string> diag_dir();
// Page lines longer than this are cut, with a mark giving the full length.
inline constexpr std::size_t kPageLineLimit = 8192;
// The text cut to at most `limit` bytes, plus " [cut: N bytes]" when cut.
std::string cut_line(std::string_view text, std::size_t limit);

// The page's lines, each under "page", cut at kPageLineLimit; each takes
// the lock on its own.
void diag_log(const std::vector<std::string>& lines);

// Bytes as UTF-8 text; malformed sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace diag
