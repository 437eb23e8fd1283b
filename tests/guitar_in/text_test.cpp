// Text forms of numbers and texts on the wire and in log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "guitar_in/text.hpp"

namespace text = guitar_in::text;

namespace {

// NaN never compares equal, not even to itself, so the cases below check it through its text.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FloatCase {
  float v;
  const char* json;
  const char* display;
  const char* debug;
};

TEST(FloatText, JsonDisplayAndDebugForms) {
  // Whole numbers keep a ".0" in the JSON and debug forms but lose it in the display form. The
  // forms leave plain digits at different points: 1e-5 is still 0.00001 in JSON but 1e-5 in debug,
  // and at 9e-6 JSON has switched too, while display writes out the zeros. JSON has no NaN or
  // infinity, so those become null.
  const FloatCase cases[] = {
      {0.0f, "0.0", "0", "0.0"},
      {440.0f, "440.0", "440", "440.0"},
      {48000.0f, "48000.0", "48000", "48000.0"},
      {-50.0f, "-50.0", "-50", "-50.0"},
      {0.7f, "0.7", "0.7", "0.7"},  // not 0.699999988079071
      {0.1f, "0.1", "0.1", "0.1"},
      {-42.5f, "-42.5", "-42.5", "-42.5"},
      {1e-5f, "0.00001", "0.00001", "1e-5"},
      {9e-6f, "9e-6", "0.000009", "9e-6"},
      {1.5e-7f, "1.5e-7", "0.00000015", "1.5e-7"},
      {-2.5e-30f, "-2.5e-30", "-0.0000000000000000000000000000025", "-2.5e-30"},
      {0.0001f, "0.0001", "0.0001", "0.0001"},
      {2.5e16f, "2.5e+16", "25000000000000000", "2.5e16"},
      {1e16f, "1e+16", "10000000000000000", "1e16"},
      {123456.79f, "123456.79", "123456.79", "123456.79"},
      {-0.0f, "-0.0", "-0", "-0.0"},
      {kNaN, "null", "NaN", "NaN"},
      {kInf, "null", "inf", "inf"},
      {-kInf, "null", "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text::json_f32(c.v), c.json);
    EXPECT_EQ(text::display_f32(c.v), c.display);
    EXPECT_EQ(text::debug_f32(c.v), c.debug);
  }
}

TEST(FloatText, JsonReadsBackAtItsWidth) {
  // Shortest at 32 bits is not shortest at 64: each width keeps its own.
  EXPECT_EQ(text::json_f32(0.3f), "0.3");
  // Widening 0.3f to a double is exact, so the double keeps the float's rounding error and needs
  // 17 digits to read back.
  EXPECT_EQ(text::json_f64(static_cast<double>(0.3f)), "0.30000001192092896");
  EXPECT_EQ(text::json_f64(1765000000123.5), "1765000000123.5");
  EXPECT_EQ(text::json_f64(1765000000000.0), "1765000000000.0");
  EXPECT_EQ(text::json_f64(std::nan("")), "null");
  // These include a fraction with no finite decimal form and the largest finite float. Parsing the
  // text must return exactly the same float.
  for (float v : {3.14159274f, 1.0f / 3.0f, 123456.789f, -1e-30f, 3.4028235e38f}) {
    std::string s = text::json_f32(v);
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
  }
}

TEST(Text, JsonAndDebugEscapes) {
  EXPECT_EQ(text::json_string("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(text::json_string("line\nnext\ttab\x01"), R"("line\nnext\ttab\u0001")");
  EXPECT_EQ(text::json_string("Gitarre Ä"), "\"Gitarre Ä\"");
  EXPECT_EQ(text::debug_text("say \"hi\"\n"), R"("say \"hi\"\n")");
  EXPECT_EQ(text::debug_opt(40), "Some(40)");
  EXPECT_EQ(text::debug_opt(std::nullopt), "None");
}

}  // namespace
