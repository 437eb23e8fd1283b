#include "host/files.hpp"

#include <fcntl.h>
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

}  // namespace

std::optional<std::string> write_atomic(const fs::path& link, const std::vector<std::uint8_t>& data) {
  if (link.native().size() >= PATH_MAX) return std::string(std::strerror(ENAMETOOLONG));
  std::string error;
  const auto target = save_target(link, error);
  if (!target) return error;
  const fs::path& path = *target;
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::random_device rd;
  fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(rd()));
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
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::optional<std::string>(std::strerror(err));
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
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
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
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
