/*
 * Tests the file functions of the host against a real file system: saving, reading, existence
 * checks and folder creation, plus the patterns for file dialogs. A save goes to a temporary file
 * beside the target and is then renamed over it, so the tests look for an intact target and no
 * leftovers after each kind of failure. Failures are forced by swapping single system calls, by a
 * real size limit or by killing a forked child. Errors come back as optional text, so an empty
 * result from write_atomic or make_dir means success.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "host/files.hpp"
#include "host/filters.hpp"

namespace fs = std::filesystem;

namespace {
// A scratch folder that lives as long as the object. Its name depends only on the process id, so
// two alive at once in a process would share one folder, and the first to go would delete it for
// both. Forked children must leave through _exit, which skips destructors; otherwise a child would
// remove the folder its parent is still using.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("qv-files-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  // Folder order is unspecified, so the names are sorted to make them comparable with a fixed
  // list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A missing file reads as an empty string, so comparing with "old" also proves that the file still
// exists.
std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Moves the access and modification times into the past, so that a test can have an old file
// without waiting.
void age(const fs::path& p, std::chrono::seconds by) {
  struct timeval tv[2];
  ::gettimeofday(&tv[0], nullptr);
  tv[0].tv_sec -= by.count();
  tv[1] = tv[0];
  ::utimes(p.c_str(), tv);
}
}  // namespace

TEST(Files, AtomicWriteReplacesWholeFileKeepsModeLeavesNoTemporary) {
  TempDir d;
  const fs::path target = d.path / "song.gp";
  // The old text is longer than the new data, so writing over it in place without truncating would
  // leave a visible tail.
  std::ofstream(target) << "old content that is longer than the new one";
  ::chmod(target.c_str(), 0640);
  // The zero and 255 bytes check that data is treated as binary and not as text.
  const std::vector<std::uint8_t> data{'n', 'e', 'w', 0, 255};
  ASSERT_FALSE(host::files::write_atomic(target, data));
  std::string error;
  EXPECT_EQ(host::files::read_all(target, error), data);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. The temporary is a new file, so
  // the mode of the old one has to be carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(d.path)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST(Files, WriteFailuresLeaveTheTargetAlone) {
  TempDir d;
  // With no parent folder, there is nowhere to put the temporary.
  EXPECT_TRUE(host::files::write_atomic(d.path / "missing" / "x.gp", {1}));
  fs::create_directories(d.path / "dir.gp");
  // A file can't take the place of a folder, and the folder must survive the attempt.
  EXPECT_TRUE(host::files::write_atomic(d.path / "dir.gp", {1}));
  EXPECT_TRUE(fs::is_directory(d.path / "dir.gp"));
}

TEST(Files, EveryFailedStepRemovesItsTemporaryAndLeavesTheTarget) {
  using Calls = host::files::WriteCalls;
  struct Case {
    const char* step;
    Calls calls;
    const char* error;
  };
  // Each set starts with the default calls and gets one replacement, so the other steps run for
  // real and the failure lands at a known point.
  Calls no_space, short_write, fsync_fails, fchmod_fails, close_fails, rename_fails;
  no_space.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  // all but the last byte reach the temporary
  short_write.write = [](int fd, const void* p, size_t n) -> ssize_t {
    // Accepts one byte per call. For "new" the writer must call again with 2 bytes and then with
    // 1, and that last call fails, leaving "ne" in the temporary.
    if (n > 1) return ::write(fd, p, 1);
    errno = EDQUOT;
    return -1;
  };
  fsync_fails.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  fchmod_fails.fchmod = [](int, mode_t) {
    errno = EPERM;
    return -1;
  };
  close_fails.close = [](int fd) {
    ::close(fd);
    // The descriptor has really been closed by now, so the failure is reported without leaking it.
    errno = EIO;
    return -1;
  };
  rename_fails.rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  const Case cases[] = {{"write", no_space, "No space left on device"},
                        {"part of the write", short_write, "Disk quota exceeded"},
                        {"fsync", fsync_fails, "Input/output error"},
                        {"fchmod", fchmod_fails, "Operation not permitted"},
                        {"close", close_fails, "Input/output error"},
                        {"rename", rename_fails, "Invalid cross-device link"}};
  for (const auto& c : cases) {
    TempDir d;
    const fs::path target = d.path / "song.gp";
    std::ofstream(target) << "old";
    // The text is the system's message for the errno set by the failing call. Cleaning up
    // afterwards must not replace it with another error.
    EXPECT_EQ(host::files::write_atomic(target, {'n', 'e', 'w'}, c.calls), c.error) << c.step;
    EXPECT_EQ(text_of(target), "old") << c.step;
    EXPECT_EQ(d.names(), std::vector<std::string>{"song.gp"}) << c.step;
  }

  // A real one: a file size limit stops the write part way.
  TempDir d;
  const fs::path target = d.path / "song.gp";
  std::ofstream(target) << "old";
  // The limit and the ignored signal apply to a whole process, so they are set in a child and the
  // test process stays unaffected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The write of 65536 bytes passes the 4096-byte limit part way. With SIGXFSZ ignored, the next
    // write fails with an error instead of ending the process.
    const struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto error = host::files::write_atomic(target, std::vector<std::uint8_t>(1 << 16, 7));
    ::_exit(error == std::optional<std::string>("File too large") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child can't report through the test framework, so its exit code carries the result: 0
  // means the expected error text.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text_of(target), "old");
  EXPECT_EQ(d.names(), std::vector<std::string>{"song.gp"});
}

TEST(Files, ASaveRemovesTheTemporariesOfItsTargetLeftByDeadWriters) {
  TempDir d;
  const fs::path target = d.path / "song.gp";
  std::ofstream(target) << "old";
  // A writer killed in the middle of its write.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    host::files::WriteCalls stuck;
    // Hangs once the temporary exists but holds no data yet. The loop is there because pause
    // returns after a handled signal.
    stuck.write = [](int, const void*, size_t) -> ssize_t {
      for (;;) ::pause();
    };
    host::files::write_atomic(target, {'x'}, stuck);
    ::_exit(1);
  }
  // A temporary is named after its target, the writer's process id and a further number, so this
  // prefix finds the child's file without knowing that number.
  const std::string killed = ".song.gp.tmp-" + std::to_string(writer) + "-";
  auto litter = [&] {
    for (const auto& n : d.names())
      if (n.rfind(killed, 0) == 0) return n;
    return std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the child has created its file, with a time limit so that a broken writer fails
  // the test instead of hanging it.
  while (litter().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  // The child has been waited for by now. Until then a killed process still occupies its id and
  // could pass for a running one.
  const std::string left = litter();
  ASSERT_FALSE(left.empty()) << "the writer never made its temporary";

  const std::string dead = std::to_string(writer);
  // The parent of the test process serves as a foreign process that is still running.
  const std::string live = std::to_string(::getppid());
  const std::string mine = std::to_string(::getpid());
  // One planted file or folder: old sets its time back past the stale limit, and removed says
  // whether the next save should delete it.
  struct Case {
    std::string name;
    bool old;
    bool removed;
    bool folder = false;
  } cases[] = {
      {".song.gp.tmp-" + dead + "-17", false, true},
      {".song.gp.tmp-" + live + "-18", false, false},  // a writer still at work
      {".song.gp.tmp-" + live + "-19", true, true},    // its pid now someone else's
      {".song.gp.tmp-" + mine + "-20", false, false},  // another save of this process
      {".song.gp.tmp-123456", false, false},           // an older build's, maybe still writing
      {".song.gp.tmp-123457", true, true},
      // not ours, or not of this target
      {".other.gp.tmp-" + dead + "-1", true, false},
      {".song.gp.tmp-" + dead + "-x", true, false},
      {".song.gp.tmp-" + dead + "-1.bak", true, false},
      {".song.gp.tmp-", true, false},
      {"song.gp.tmp-" + dead + "-1", true, false},
      {".song.gp.tmp-" + dead + "-21", true, false, true},
  };
  for (const auto& c : cases) {
    const fs::path p = d.path / c.name;
    if (c.folder) {
      fs::create_directory(p);
    } else {
      std::ofstream(p) << "part";
    }
    // The extra five seconds put the age clearly beyond the limit.
    if (c.old) age(p, host::files::kStaleAfter + std::chrono::seconds(5));
  }

  // This one save has to sort all the planted names. A dead writer's file goes at once, while one
  // with a live or no process id goes only when it is old. Names of another target or with a
  // different shape stay however old they are, and so does a folder.
  ASSERT_EQ(host::files::write_atomic(target, {'n', 'e', 'w'}), std::nullopt);
  EXPECT_EQ(text_of(target), "new");
  EXPECT_FALSE(fs::exists(d.path / left));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(d.path / c.name), !c.removed) << c.name;
  const auto kept = std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return !c.removed; });
  // The target plus 9 kept cases out of 12 makes 10 names. One more would mean that this save left
  // its own temporary behind.
  EXPECT_EQ(d.names().size(), 1 + kept);
}

TEST(Files, ReadErrorsAndEmptyFiles) {
  TempDir d;
  std::string error;
  EXPECT_FALSE(host::files::read_all(d.path / "none", error));
  EXPECT_EQ(error, "No such file or directory");
  // Opening a folder for reading can succeed, so the refusal has to be explicit.
  EXPECT_FALSE(host::files::read_all(d.path, error));
  std::ofstream(d.path / "empty");
  auto empty = host::files::read_all(d.path / "empty", error);
  // An empty file is a successful read with no bytes, which must stay distinct from a failed read.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Reads the whole file in one go, as another program opening it would.
std::string read_now(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// While a large file is saved over and over, or its saver is killed in the
// middle, a reader only ever finds the old bytes or the new bytes.
TEST(Files, ReadersSeeTheOldOrTheNewFileNeverPartOfIt) {
  TempDir d;
  const fs::path target = d.path / "big.gp";
  // 8 MiB takes long enough to write that a reader is likely to overlap with a save.
  const size_t size = 8 << 20;
  const std::vector<std::uint8_t> a(size, 'a'), b(size, 'b');
  ASSERT_FALSE(host::files::write_atomic(target, a));

  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    for (int i = 0; i < 30; ++i) {
      // The first round writes b over the a already there, so each save changes every byte. The
      // last round, i = 29, writes a again, which is the state the second half starts from.
      if (host::files::write_atomic(target, i % 2 ? a : b)) ::_exit(1);
    }
    ::_exit(0);
  }
  int reads = 0, torn = 0;
  // Reads at least once and goes on until the child has ended. WNOHANG makes waitpid return at
  // once while the child is still running.
  for (int status = 0;;) {
    const std::string seen = read_now(target);
    ++reads;
    // Torn means a wrong length, or a full-length file that is neither all a nor all b.
    if (seen.size() != size || (seen.find_first_not_of('a') != std::string::npos &&
                                seen.find_first_not_of('b') != std::string::npos)) {
      ++torn;
    }
    if (::waitpid(saver, &status, WNOHANG) == saver) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      break;
    }
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";

  // A saver killed mid-write leaves the old file whole.
  const std::vector<std::uint8_t> huge(256 << 20, 'c');
  // The new content is 256 MiB, 32 times the old, and the delays spread the kills over different
  // points of the save.
  for (int delay_ms : {1, 5, 20, 60}) {
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
      host::files::write_atomic(target, huge);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    const std::string seen = read_now(target);
    // Either complete version is fine, since a fast machine may finish before the kill. The length
    // is compared first, so seen[0] is not read from an empty string.
    const bool whole = (seen.size() == size && seen.find_first_not_of(seen[0]) == std::string::npos) ||
                       (seen.size() == huge.size() && seen.find_first_not_of('c') == std::string::npos);
    EXPECT_TRUE(whole) << "killed after " << delay_ms << " ms: " << seen.size() << " bytes";
    if (seen.size() == huge.size()) {
      // This save got through, so the small file is put back for the next delay to start from.
      ASSERT_FALSE(host::files::write_atomic(target, a));
    }
  }
}

TEST(Files, SavingThroughALinkWritesItsTargetAndKeepsTheLink) {
  TempDir d;
  fs::create_directories(d.path / "real");
  const fs::path target = d.path / "real" / "song.gp";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0604);
  // Only root may give a file to another user, so ownership is checked only when the test runs as
  // root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 4321), 0);
  }
  // Two links in a row, the first relative.
  fs::create_symlink("real/song.gp", d.path / "hop.gp");
  fs::create_symlink(d.path / "hop.gp", d.path / "link.gp");
  ASSERT_FALSE(host::files::write_atomic(d.path / "link.gp", {'n', 'e', 'w'}));
  // Renaming onto the link's own name would replace the link with a regular file. The links must
  // be followed first and the rename done at the final path.
  EXPECT_TRUE(fs::is_symlink(d.path / "link.gp"));
  EXPECT_TRUE(fs::is_symlink(d.path / "hop.gp"));
  EXPECT_EQ(read_now(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }

  // A dangling link gets its target created; a loop is an error.
  fs::create_symlink("fresh.gp", d.path / "dangling.gp");
  // The relative target counts from the folder of the link, so fresh.gp appears beside it and not
  // in the working directory.
  ASSERT_FALSE(host::files::write_atomic(d.path / "dangling.gp", {'x'}));
  EXPECT_TRUE(fs::is_symlink(d.path / "dangling.gp"));
  EXPECT_EQ(read_now(d.path / "fresh.gp"), "x");
  fs::create_symlink("loop2", d.path / "loop1");
  fs::create_symlink("loop1", d.path / "loop2");
  EXPECT_EQ(host::files::write_atomic(d.path / "loop1", {'x'}), "Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(d.path / "loop1"));
  // A rename would silently turn the FIFO into a regular file, so the save must refuse it.
  ASSERT_EQ(::mkfifo((d.path / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(host::files::write_atomic(d.path / "fifo", {'x'}), "Not a regular file");
}

TEST(Files, OnlyRegularFilesOfSaneSizeAreRead) {
  TempDir d;
  std::string error;
  const fs::path fifo = d.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer an ordinary open would wait for one forever.
  auto pending = std::async(std::launch::async, [&] {
    std::string e;
    auto r = host::files::read_all(fifo, e);
    return std::make_pair(r.has_value(), e);
  });
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The future's destructor waits for its thread. Opening the write end frees a stuck read, so
    // the failure below can be reported instead of hanging.
    const int w = ::open(fifo.c_str(), O_WRONLY);  // let the stuck read end
    ::close(w);
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(pending.get(), std::make_pair(false, std::string("Not a regular file")));

  struct Case {
    fs::path path;
    std::uint64_t limit;
    const char* error;
  };
  const fs::path sparse = d.path / "sparse.gp";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0);  // 100 GB, no blocks
    ::close(fd);
  }
  std::ofstream(d.path / "ten.gp") << "0123456789";
  // /dev/zero would never end, and the sparse file must be refused by its size before memory is
  // set aside for it. The last two paths are too long for the system and must give an ordinary
  // error.
  const Case cases[] = {
      {"/dev/zero", host::files::kMaxFileSize, "Not a regular file"},
      {d.path, host::files::kMaxFileSize, "Not a regular file"},
      {sparse, host::files::kMaxFileSize, "File too large"},
      {d.path / "ten.gp", 9, "File too large"},
      {d.path / std::string(PATH_MAX, 'x'), host::files::kMaxFileSize, "File name too long"},
      {"/" + std::string(10 << 20, 'x'), host::files::kMaxFileSize, "File name too long"},
  };
  for (const auto& c : cases) {
    error.clear();
    // Only the first 60 characters are printed, as one of the paths is 10 MiB long.
    EXPECT_FALSE(host::files::read_all(c.path, error, c.limit)) << c.path.string().substr(0, 60);
    EXPECT_EQ(error, c.error) << c.path.string().substr(0, 60);
  }
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail above with 9.
  EXPECT_EQ(host::files::read_all(d.path / "ten.gp", error, 10)->size(), 10u);
}

TEST(Files, ExistsAnswersOrGivesTheErrorText) {
  TempDir d;
  fs::create_symlink("loop2", d.path / "loop1");
  fs::create_symlink("loop1", d.path / "loop2");
  fs::create_symlink("nothing", d.path / "dangling");
  // An empty found means that the question could not be answered, which differs from a plain no.
  // Only then is there an error text.
  struct Case {
    fs::path path;
    std::optional<bool> found;
    const char* error;
  } cases[] = {
      {d.path, true, ""},
      {d.path / "none", false, ""},
      {d.path / "dangling", false, ""},
      {d.path / "loop1", std::nullopt, "Too many levels of symbolic links"},
      {d.path / std::string(300, 'n'), std::nullopt, "File name too long"},
      {"/" + std::string(1 << 20, 'p'), std::nullopt, "File name too long"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(host::files::exists(c.path, error), c.found) << c.path.string().substr(0, 60);
    EXPECT_EQ(error, c.error) << c.path.string().substr(0, 60);
  }
}

TEST(Files, MakeDir) {
  TempDir d;
  // The second argument allows missing parents to be created. Without it, a missing parent is an
  // error, and so is a folder that already exists.
  EXPECT_FALSE(host::files::make_dir(d.path / "a" / "b", true));
  EXPECT_TRUE(fs::is_directory(d.path / "a" / "b"));
  EXPECT_TRUE(host::files::make_dir(d.path / "x" / "y", false));
  EXPECT_TRUE(host::files::make_dir(d.path / "a", false));
}

TEST(DialogFilters, ExtensionsMatchInAnyCase) {
  // Each letter becomes a bracket pair with both cases, whichever case was given, so "GP5" gives
  // [gG][pP]5. Digits and dots have no case and stay as they are.
  struct Case {
    const char* ext;
    const char* pattern;
  } cases[] = {
      {"gp", "*.[gG][pP]"},
      {"GP5", "*.[gG][pP]5"},
      {"musicxml", "*.[mM][uU][sS][iI][cC][xX][mM][lL]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a*b", "*.[aA][*][bB]"},  // a star in an extension is literal
  };
  for (const auto& c : cases) EXPECT_EQ(host::any_case_pattern(c.ext), c.pattern) << c.ext;
}
