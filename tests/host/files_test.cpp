#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/files.hpp"
#include "host/filters.hpp"

namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("qv-files-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(Files, AtomicWriteReplacesWholeFileKeepsModeLeavesNoTemporary) {
  TempDir d;
  const fs::path target = d.path / "song.gp";
  std::ofstream(target) << "old content that is longer than the new one";
  ::chmod(target.c_str(), 0640);
  const std::vector<std::uint8_t> data{'n', 'e', 'w', 0, 255};
  ASSERT_FALSE(host::files::write_atomic(target, data));
  std::string error;
  EXPECT_EQ(host::files::read_all(target, error), data);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(d.path)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST(Files, WriteFailuresLeaveTheTargetAlone) {
  TempDir d;
  EXPECT_TRUE(host::files::write_atomic(d.path / "missing" / "x.gp", {1}));
  fs::create_directories(d.path / "dir.gp");
  EXPECT_TRUE(host::files::write_atomic(d.path / "dir.gp", {1}));
  EXPECT_TRUE(fs::is_directory(d.path / "dir.gp"));
}

TEST(Files, ReadErrorsAndEmptyFiles) {
  TempDir d;
  std::string error;
  EXPECT_FALSE(host::files::read_all(d.path / "none", error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(host::files::read_all(d.path, error));
  std::ofstream(d.path / "empty");
  auto empty = host::files::read_all(d.path / "empty", error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Files, MakeDir) {
  TempDir d;
  EXPECT_FALSE(host::files::make_dir(d.path / "a" / "b", true));
  EXPECT_TRUE(fs::is_directory(d.path / "a" / "b"));
  EXPECT_TRUE(host::files::make_dir(d.path / "x" / "y", false));
  EXPECT_TRUE(host::files::make_dir(d.path / "a", false));
}

TEST(DialogFilters, ExtensionsMatchInAnyCase) {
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
