/*
 * Runs tables of inputs through the command-line scan for a score file, the option parser and the
 * conversion of file URLs to paths. The scan and the conversion report "nothing usable" as an
 * empty optional, so a rejected input differs from an empty string. The inputs are plain strings,
 * and no row needs a file on disk.
 */
#include "app/launch.hpp"

#include <gtest/gtest.h>

struct ScanCase {
  std::vector<std::string> argv;
  std::optional<std::string> want;
};

// The last extension decides, in upper or lower case: "tune.gpx.bak" counts as .bak and is passed
// over, while a bare ".gp" is accepted. The text comes back as typed, without a check that the
// file exists.
TEST(LaunchFile, FirstScoreArgumentAsTyped) {
  const ScanCase cases[] = {
      {{"quorvalin"}, std::nullopt},
      {{"quorvalin", "notes.txt", "--flag"}, std::nullopt},
      {{"quorvalin", "notes.txt", "Song.MID", "b.gp"}, "Song.MID"},
      {{"quorvalin", "tune.MusicXML"}, "tune.MusicXML"},
      {{"quorvalin", "tune.midi"}, "tune.midi"},
      {{"quorvalin", "tune.cap", "tune.gpx.bak"}, std::nullopt},
      {{"quorvalin", "score.gp5.bak"}, std::nullopt},
      {{"quorvalin", ".gp"}, ".gp"},
      {{"quorvalin", "songs/a.gp"}, "songs/a.gp"},
      {{"quorvalin", "/no/such/file.GPX"}, "/no/such/file.GPX"},
      {{"quorvalin", "a.gp3", "b.gp4"}, "a.gp3"},
      {{"quorvalin", "x.mxl"}, "x.mxl"},
      {{"quorvalin", "x.XML"}, "x.XML"},
      {{"quorvalin", "x.capx"}, "x.capx"},
      {{"quorvalin", "\xC3\x9C" "ber.GP5"}, "\xC3\x9C" "ber.GP5"},
      // Not UTF-8: never a launch file, and the scan goes on past it.
      {{"quorvalin", "bad\xFF.gp", "good.gp"}, "good.gp"},
      // The program's own path is never taken.
      {{"/usr/bin/x.gp"}, std::nullopt},
      {{"quorvalin", "--automation", "a.gp"}, "a.gp"},
  };
  // The last argument labels a failure, so a row needs at least the program name.
  for (const auto& c : cases) EXPECT_EQ(app::launch_file(c.argv), c.want) << c.argv.back();
}

TEST(Options, AutomationIsOffByDefaultAndRunsNonUnique) {
  const auto plain = app::parse_options({"quorvalin", "a.gp"});
  EXPECT_FALSE(plain.automation);
  EXPECT_TRUE(plain.unique);
  const auto automated = app::parse_options({"quorvalin", "--automation"});
  EXPECT_TRUE(automated.automation);
  EXPECT_FALSE(automated.unique);
}

struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};

// An empty host or localhost in either case is local; another host or a user name before it
// rejects the URL. Dot segments are resolved, so in /a/./b/../c.gp the ".." cancels b and leaves
// /a/c.gp. A stray percent sign stays as it is.
TEST(FileUrl, LocalPathsOnly) {
  const UrlCase cases[] = {
      {"file://localhost/Users/me/My%20Song.gp", "/Users/me/My Song.gp"},
      {"file:///home/me/a.gp", "/home/me/a.gp"},
      {"file://LOCALHOST/a.gp", "/a.gp"},
      {"file://server/share/a.gp", std::nullopt},
      {"file://me@server/a.gp", std::nullopt},
      {"mailto:me@example.org", std::nullopt},
      {"not a url", std::nullopt},
      {"/home/me/a.gp", std::nullopt},
      // The scheme is not examined.
      {"http://localhost/x/y.gp", "/x/y.gp"},
      {"file:/home/me/a.gp", "/home/me/a.gp"},
      {"file:///a/b.gp?query#frag", "/a/b.gp"},
      {"file:///a/./b/../c.gp", "/a/c.gp"},
      {"file:///%C3%9Cber.gp", "/\xC3\x9C" "ber.gp"},
      // Each segment decoded on its own: an encoded slash stays inside its segment.
      {"file:///a%2Fb.gp", "/a/b.gp"},
      {"file:///bad%FF.gp", "/bad\xEF\xBF\xBD.gp"},
      {"file:///100%.gp", "/100%.gp"},
      {"file://localhost", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::file_url_to_path(c.url), c.path) << c.url;
}
