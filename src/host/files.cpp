#include "host/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace host::files {

namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> read_all(const fs::path& path, std::string& error, std::uint64_t limit) {
  if (path.native().size() >= PATH_MAX) {
    error = std::strerror(ENAMETOOLONG);
    return std::nullopt;
  }
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "Not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    error = std::strerror(EFBIG);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + static_cast<size_t>(n) > limit) {
      error = std::strerror(EFBIG);
      ::close(fd);
      return std::nullopt;
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

namespace {

// The file a save writes: the end of a chain of symbolic links, so that the
// links stay links. None with the error text when the chain loops.
std::optional<fs::path> save_target(const fs::path& path, std::string& error) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) {
      error = ec.message();
      return std::nullopt;
    }
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  error = std::strerror(ELOOP);
  return std::nullopt;
}

// Digits only, and not too many for the type.
std::optional<long long> number(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool running(long long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Removes the temporaries of earlier writes to `name` whose writer is gone;
// only ours: the exact name pattern, a regular file of this user.
void remove_stale(const fs::path& dir, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (entry.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = entry.substr(prefix.size());
    const auto dash = rest.find('-');
    std::optional<long long> pid;
    if (dash == std::string_view::npos) {
      if (!number(rest)) continue;  // an older build's, without a pid
    } else {
      pid = number(rest.substr(0, dash));
      if (!pid || !number(rest.substr(dash + 1))) continue;
    }
    const fs::path tmp = dir / std::string(entry);
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    const bool dead = pid && *pid != ::getpid() && !running(*pid);
    if (dead || now - changed > kStaleAfter) ::unlink(tmp.c_str());
  }
  ::closedir(d);
}

}  // namespace

std::optional<std::string> write_atomic(const fs::path& link, const std::vector<std::uint8_t>& data) {
  return write_atomic(link, data, WriteCalls{});
}

std::optional<std::string> write_atomic(const fs::path& link, const std::vector<std::uint8_t>& data,
                                        const WriteCalls& calls) {
  if (link.native().size() >= PATH_MAX) return std::string(std::strerror(ENAMETOOLONG));
  std::string error;
  const auto target = save_target(link, error);
  if (!target) return error;
  const fs::path& path = *target;
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  remove_stale(dir, path.filename().string());
  std::random_device rd;
  fs::path tmp =
      dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  mode_t mode = 0666;
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return std::string("Is a directory");
    if (!S_ISREG(st.st_mode)) return std::string("Not a regular file");
    mode = st.st_mode & 07777;
  }
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  auto fail = [&](int err) {
    calls.close(fd);
    ::unlink(tmp.c_str());
    return std::optional<std::string>(std::strerror(err));
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = calls.write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<size_t>(n);
  }
  if (calls.fsync(fd) != 0) return fail(errno);
  // A new file gets the usual mode under the process umask.
  if (!existed) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  } else if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    // The owner is kept where the process may keep it (the group of a member,
    // any owner for root); otherwise the file becomes the saver's.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  if (calls.fchmod(fd, mode) != 0) return fail(errno);
  if (calls.close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  }
  if (calls.rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  }
  // The rename itself reaches the disk with the folder.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<bool> exists(const fs::path& path, std::string& error) {
  std::error_code ec;
  const bool found = fs::exists(path, ec);
  if (ec) {
    error = ec.message();
    return std::nullopt;
  }
  return found;
}

std::optional<std::string> make_dir(const fs::path& path, bool recursive) {
  std::error_code ec;
  if (recursive) {
    fs::create_directories(path, ec);
  } else if (!fs::create_directory(path, ec) && !ec) {
    return std::string("File exists");
  }
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace host::files
