/*
 * Writes a session file of timestamped, escaped lines into the first folder that can be used. init
 * gathers the environment, turns it into candidate folders and opens LOG, to which the other free
 * functions for logging and paths forward. One mutex guards the open file and the capture names
 * handed out, and a line is written whole under it, so threads do not mix their lines. Until an
 * open succeeds, log does nothing and the path queries return none.
 */
#include "diag/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#ifndef QUORVALIN_VERSION
#error "QUORVALIN_VERSION must be defined by the build"
#endif

namespace diag {

namespace fs = std::filesystem;

Journal LOG;

std::string format_line(std::string_view time, std::chrono::nanoseconds since_start, std::string_view tag,
                        std::string_view text) {
  const auto ns = since_start.count();
  // Whole seconds and the remainder are converted apart, then printed rounded to three places:
  // 1234567890 ns becomes 1 + 0.23456789 and prints as 1.235.
  const double seconds = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  char secs[48];
  std::snprintf(secs, sizeof secs, "%.3f", seconds);
  std::string line;
  line.reserve(time.size() + tag.size() + text.size() + 24);
  line.append(time).append(" +").append(secs).append(" [").append(tag).append("] ");
  // Control characters would forge lines or drive a terminal showing the
  // log; the backslash is escaped too so that every escape reads back.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\\') {
      line += "\\\\";
    } else if (ch == '\n') {
      line += "\\n";
    } else if (ch == '\r') {
      line += "\\r";
    } else if (ch == '\t') {
      line += "\\t";
    } else if (ch < 0x20 || ch == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", ch);
      line += esc;
    } else if (ch == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // The C1 controls, U+0080 to U+009F, in UTF-8.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      line += esc;
      ++i;
    } else {
      line += static_cast<char>(ch);
    }
  }
  line += '\n';
  return line;
}

Environment current_environment() {
  Environment env;
  std::error_code ec;
  // On Linux this link names the running binary. If it cannot be read, the executable stays
  // unknown and its folder is not a candidate.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) env.executable = exe;
  // Unset gives none and set-but-empty gives an empty string; folder_candidates passes over both.
  auto var = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  env.xdg_state_home = var("XDG_STATE_HOME");
  env.home = var("HOME");
  env.tmpdir = var("TMPDIR");
  env.test_log_dir = var("QUORVALIN_TEST_LOG_DIR");
  return env;
}

std::vector<fs::path> folder_candidates(const Environment& env) {
  std::vector<fs::path> out;
  if (env.test_log_dir && !env.test_log_dir->empty() && fs::path(*env.test_log_dir).is_absolute()) {
    out.push_back(*env.test_log_dir);
  }
  if (env.executable && env.executable->has_parent_path()) out.push_back(env.executable->parent_path() / "quorvalin-logs");
  // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG variable.
  if (env.xdg_state_home && !env.xdg_state_home->empty() && fs::path(*env.xdg_state_home).is_absolute()) {
    out.push_back(fs::path(*env.xdg_state_home) / "quorvalin" / "logs");
  } else if (env.home && !env.home->empty()) {
    out.push_back(fs::path(*env.home) / ".local" / "state" / "quorvalin" / "logs");
  }
  const fs::path tmp = env.tmpdir && !env.tmpdir->empty() ? fs::path(*env.tmpdir) : fs::path("/tmp");
  // Added unconditionally, so the list is never empty.
  out.push_back(tmp / "quorvalin-logs");
  return out;
}

Journal::~Journal() {
  if (open_ && open_->fd >= 0) ::close(open_->fd);
}

// A folder counts as usable once the session file in it has been opened; any earlier failure moves
// on to the next. If all fail, a log that was already open stays in use.
void Journal::open(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) continue;
    const fs::path file = folder / ("session-" + stamp() + ".log");
    // O_APPEND puts each write at the end of the file, which matters when two launches in the same
    // second share a name. O_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex_);
      if (open_ && open_->fd >= 0) ::close(open_->fd);
      open_ = Open{folder, file, start, fd};
    }
    // Called after the lock is released, because log takes the same non-recursive mutex and would
    // deadlock inside the block above.
    log("app", "Quorvalin " QUORVALIN_VERSION " log " + file.string());
    return;
  }
}

// The caller must hold mutex_, which keeps the descriptor open and the line in one piece.
void Journal::write_line(const Open& open, std::string_view tag, std::string_view text) {
  const auto since = std::chrono::steady_clock::now() - open.start;
  const std::string line =
      format_line(utc_now(), std::chrono::duration_cast<std::chrono::nanoseconds>(since), tag, text);
  const char* p = line.data();
  std::size_t left = line.size();
  // write may accept fewer bytes than asked, so the loop goes on with the rest; a signal that
  // interrupts it just causes a retry.
  while (left > 0) {
    const ssize_t n = ::write(open.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the line is lost; the log stays open
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Journal::log(std::string_view tag, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  write_line(*open_, tag, text);
}

std::optional<fs::path> Journal::wav_path(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!open_) return std::nullopt;
  const std::string base = std::string(name) + "-" + stamp();
  // Two captures within one second would share a name: count on.
  for (unsigned n = 1;; ++n) {
    fs::path path = open_->folder / (n == 1 ? base + ".wav" : base + "-" + std::to_string(n) + ".wav");
    std::error_code ec;
    // The file is not created here, so checking the disk alone could give the same path twice;
    // handed_out_ remembers names whose file does not exist yet. The second "take" within one
    // second ends in "-2.wav".
    if (handed_out_.count(path) || fs::exists(path, ec)) continue;
    handed_out_.insert(path);
    return path;
  }
}

std::optional<std::string> Journal::dir() {
  std::lock_guard lock(mutex_);
  if (!open_) return std::nullopt;
  return utf8_lossy(open_->folder.string());
}

std::optional<fs::path> Journal::file() {
  std::lock_guard lock(mutex_);
  if (!open_) return std::nullopt;
  return open_->file;
}

void init() { LOG.open(folder_candidates(current_environment())); }
void log(std::string_view tag, std::string_view text) { LOG.log(tag, text); }
std::optional<fs::path> wav_path(std::string_view name) { return LOG.wav_path(name); }
std::optional<std::string> diag_dir() { return LOG.dir(); }
std::string cut_line(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Never split a UTF-8 sequence: back off over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  std::string out(text.substr(0, end));
  out += " [cut: " + std::to_string(text.size()) + " bytes]";
  return out;
}

void diag_log(const std::vector<std::string>& lines) {
  for (const auto& line : lines) LOG.log("page", cut_line(line, kPageLineLimit));
}

}  // namespace diag
