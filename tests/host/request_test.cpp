/*
 * Tests the nesting check and the request parser, including input nested deeply enough to exhaust
 * the stack of a recursive parser.
 */
#include <gtest/gtest.h>

#include "host/request.hpp"

namespace {
// Gives balanced text exactly depth levels deep: nested(2) is "[[]]".
std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}
}  // namespace

TEST(Request, NestingIsMeasuredWithoutRecursion) {
  // The limit is inclusive, and objects and arrays count alike: {"a":[{"b":[]}]} is 4 deep.
  // Closers with nothing open must not upset the count, so "]]]][" stays within 1.
  struct Case {
    std::string text;
    size_t limit;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {"[[]]", 1, false},
      {nested(512), 512, true},
      {nested(513), 512, false},
      {nested(100000), 512, false},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      // Brackets inside strings, escaped quotes included, do not count.
      {R"(["[[[[", "\"[[[[", "\\"])", 1, true},
      {R"(["\\\"[[[["])", 1, true},
      {"]]]][", 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(host::nesting_within(c.text, c.limit), c.within) << c.text.substr(0, 40);
}

TEST(Request, ReadsCommandArgsAndKey) {
  auto r = host::parse_request(R"({"cmd":"diag_dir","args":{"a":[1]},"key":"k1"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cmd, "diag_dir");
  EXPECT_EQ(r->args.dump(), R"({"a":[1]})");
  EXPECT_EQ(r->key, "k1");
  r = host::parse_request(R"({"cmd":"x"})");
  ASSERT_TRUE(r);
  // Missing args become an empty object, not null, and a missing key an empty string.
  EXPECT_TRUE(r->args.is_object() && r->args.empty());
  EXPECT_EQ(r->key, "");

  // Well-formed JSON, so only its depth can refuse it; deep_ok has the same shape at 501 levels,
  // counting the outer object, and must parse.
  const std::string deep = R"({"cmd":"diag_dir","args":)" + nested(100000) + "}";
  const std::string deep_ok = R"({"cmd":"diag_dir","args":)" + nested(500) + "}";
  for (const std::string& bad : {std::string("nope"), std::string("[]"), std::string(R"({"cmd":1})"),
                                 std::string(R"({"args":{}})"), deep, nested(200000, '{', '}')}) {
    EXPECT_FALSE(host::parse_request(bad)) << bad.substr(0, 40);
  }
  EXPECT_TRUE(host::parse_request(deep_ok));
}
