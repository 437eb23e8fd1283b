/*
 * Tests glob matching and the permission table that load_context() supplies: which commands a
 * label may call, and which paths and URLs those commands may take. check_path and check_url
 * return a refusal text, so an empty optional means allowed. The path tests work on a real
 * directory tree, because symbolic links and ".." have to be resolved on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/config.hpp"
#include "host/permissions.hpp"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test programs running at the same time apart. Two Dirs in one
// process would share a root, and the first destroyed would delete it for both.
struct Dirs {
  fs::path root = fs::temp_directory_path() / ("qv-perm-" + std::to_string(::getpid()));
  host::BaseDirs base;
  Dirs() {
    fs::create_directories(root / "res" / "sub");
    fs::create_directories(root / "outside");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test looks at it.
    std::ofstream(root / "res" / "LICENSE.txt") << "x";
    std::ofstream(root / "outside" / "secret") << "x";
    fs::create_symlink(root / "outside", root / "res" / "escape");
    base.dirs["RESOURCE"] = root / "res";
    base.dirs["APPLOCALDATA"] = root / "data";
  }
  ~Dirs() { fs::remove_all(root); }
};

}  // namespace

TEST(Glob, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool segments;
    bool match;
  } cases[] = {
      {"**", "/any/path/at/all", true, true},
      {"/a/**", "/a", true, true},
      {"/a/**", "/a/b/c", true, true},
      {"/a/**", "/ab", true, false},
      {"/a/*", "/a/b", true, true},
      {"/a/*", "/a/b/c", true, false},
      {"/a", "/a/b", true, false},
      {"https://*", "https://example.org/x?y", false, true},
      {"https://*", "http://example.org", false, false},
      {"mailto:*", "mailto:someone@example.org", false, true},
      {"main", "main", false, true},
      {"main", "main2", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::glob_match(c.pattern, c.text, c.segments), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(Permissions, TheBuiltInTableGrantsWhatThePageCalls) {
  const auto t = host::load_context().permissions;
  // An exact count, so adding or removing a grant fails here until the number is changed with it.
  EXPECT_EQ(t.granted.size(), 108u);
  for (const char* cmd : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:fs|read_file",
                          "plugin:fs|write_file", "plugin:fs|mkdir", "plugin:path|resolve_directory",
                          "plugin:path|join", "plugin:opener|open_url", "plugin:opener|open_path",
                          "plugin:event|listen", "plugin:event|unlisten"}) {
    EXPECT_TRUE(t.allows("main", cmd)) << cmd;
  }
  for (const char* cmd : {"plugin:fs|remove", "plugin:fs|rename", "plugin:fs|copy_file", "plugin:window|close",
                          "plugin:window|set_size", "plugin:process|exit", "plugin:shell|execute"}) {
    EXPECT_FALSE(t.allows("main", cmd)) << cmd;
  }
  // Grants belong to a label: the same command is allowed for "main" above.
  EXPECT_FALSE(t.allows("other", "plugin:dialog|open"));
}

TEST(Permissions, OpenPathStaysInsideTheResourceFolderAfterCanonicalising) {
  Dirs d;
  const auto t = host::load_context().permissions;
  const std::string res = (d.root / "res").string();
  // The decision rests on the resolved path, not its spelling: "/sub/../LICENSE.txt" comes back
  // inside and passes. A file need not exist to be allowed. "/./../res-twin" resolves to a sibling
  // whose name merely begins with "res", so comparing bare string prefixes would wrongly admit it.
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {res + "/LICENSE.txt", true},
      {res + "/sub/../LICENSE.txt", true},
      {res + "/not-yet-there.txt", true},
      {res + "/../outside/secret", false},
      {res + "/sub/../../outside/secret", false},
      {res + "/escape/secret", false},  // a symbolic link out of the folder
      {res + "/./../res-twin", false},
      {(d.root / "outside" / "secret").string(), false},
      {"relative/LICENSE.txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto refused = t.check_path("plugin:opener|open_path", c.path, d.base);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.path << (refused ? ": " + *refused : "");
  }
}

TEST(Permissions, FileSystemScopeAllowsAnyAbsolutePath) {
  Dirs d;
  const auto t = host::load_context().permissions;
  EXPECT_FALSE(t.check_path("plugin:fs|write_file", (d.root / "outside" / "new.gp").string(), d.base));
  EXPECT_FALSE(t.check_path("plugin:fs|read_file", "/etc/hostname", d.base));
  EXPECT_TRUE(t.check_path("plugin:fs|read_file", "not/absolute", d.base));
  // The explicit length of 8 keeps the NUL and the "b" after it. Built from the literal alone, the
  // string would end at "/tmp/a", an ordinary absolute path.
  EXPECT_TRUE(t.check_path("plugin:fs|read_file", std::string("/tmp/a\0b", 8), d.base));
}

TEST(Permissions, OpenerUrlScope) {
  const auto t = host::load_context().permissions;
  // The scheme is compared without regard to case, and a space or newline refuses a URL whose
  // scheme is otherwise allowed.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/about", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"mailto:team@example.org", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!t.check_url(c.url).has_value(), c.allowed) << c.url;
}
