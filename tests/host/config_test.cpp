/*
 * Pins the program's identity and main window settings as load_context() returns them, and checks
 * that parse_version() takes exactly three numbers separated by dots. A release that changes the
 * version must update the expected text here too.
 */
#include <gtest/gtest.h>
#include <regex>

#include "host/config.hpp"

TEST(Config, IdentityAndWindow) {
  const auto c = host::load_context();
  EXPECT_EQ(c.identity.product, "Quorvalin");
  EXPECT_EQ(c.identity.version.text, "0.3.0");
  EXPECT_EQ(c.identity.version.minor, 3);
  EXPECT_EQ(c.identity.description, "Tablature editor with the classic keyboard workflow");
  EXPECT_EQ(c.identity.package, "quorvalin");
  // Three lower-case labels separated by dots.
  EXPECT_TRUE(std::regex_match(c.identity.identifier, std::regex("[a-z][a-z0-9]*(\\.[a-z][a-z0-9]*){2}")));
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "Quorvalin");
  // Comparing pairs shows both width and height when either is wrong.
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(900, 560));
}

TEST(Config, VersionParsing) {
  EXPECT_EQ(host::parse_version("10.20.30").patch, 30);
  // Covers missing, empty and extra parts, letters, trailing characters and a sign.
  for (const char* bad : {"", "1", "1.2", "1.2.", "1.2.3.4", "a.b.c", "1.2.3x", "-1.2.3", "1..3"}) {
    EXPECT_THROW(host::parse_version(bad), std::invalid_argument) << bad;
  }
}
