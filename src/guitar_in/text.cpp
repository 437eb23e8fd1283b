/*
 * Turns numbers and strings into text, with one digit source, shortest(), behind the three number
 * styles. plain() or exponent() lays those digits out; neither handles NaN or the infinities, so
 * callers deal with them first. The JSON and debug forms add ".0" to whole values and switch to an
 * exponent at the extremes, while the display form does neither. The string functions escape byte
 * by byte.
 */
#include "guitar_in/text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace guitar_in::text {
namespace {

// Shortest round-trip digits of v (no sign) and the decimal exponent of the
// first digit: v = d.ddd x 10^exp.
template <typename F>
void shortest(F v, std::string& digits, int& exp) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string s(buf, res.ptr);
  auto e = s.find('e');
  digits.clear();
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  // The exponent is written with a sign and at least two digits, as in "4.8e+04"; stoi takes the
  // plus and the leading zero.
  exp = std::stoi(s.substr(e + 1));
}

// Plain decimal layout of the shortest digits, never an exponent.
template <typename F>
std::string plain(F v) {
  std::string d;
  int e = 0;
  shortest(v, d, e);
  const int n = static_cast<int>(d.size());
  std::string out = std::signbit(v) ? "-" : "";
  // The point falls after the last digit or beyond it: 48000 has digits "48" and e = 4, so 4 - 1 =
  // 3 zeros follow.
  if (e >= n - 1) {
    out += d + std::string(static_cast<std::size_t>(e - (n - 1)), '0');
  } else if (e >= 0) {
    out += d.substr(0, static_cast<std::size_t>(e + 1)) + "." + d.substr(static_cast<std::size_t>(e + 1));
  } else {
    // 0.05 has digits "5" and e = -2, so one zero goes between the point and the digit.
    out += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + d;
  }
  return out;
}

// d.ddde<sign?>exp with the exponent's own sign only when negative, unless
// plus_sign.
template <typename F>
std::string exponent(F v, bool plus_sign) {
  std::string d;
  int e = 0;
  shortest(v, d, e);
  std::string out = std::signbit(v) ? "-" : "";
  out += d.substr(0, 1);
  if (d.size() > 1) out += "." + d.substr(1);
  out += "e";
  if (e < 0) out += "-";
  else if (plus_sign) out += "+";
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

// Zero is kept out because it lies below the lower limit and would otherwise print as "0e+0".
template <typename F>
bool tiny_or_huge(F v) {
  const F mag = std::fabs(v);
  return mag != 0 && (mag < F(1e-5) || mag >= F(1e16));
}

template <typename F>
std::string json_number(F v) {
  if (!std::isfinite(v)) return "null";
  if (tiny_or_huge(v)) return exponent(v, true);
  std::string s = plain(v);
  // The sign of zero survives: -0 gives "-0" from plain() and "-0.0" here.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

template <typename F>
std::string display_number(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return plain(v);
}

}  // namespace

std::string json_f32(float v) { return json_number(v); }
std::string json_f64(double v) { return json_number(v); }

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test; as
    // unsigned they are copied, which keeps UTF-8 sequences whole.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string display_f32(float v) { return display_number(v); }
std::string display_f64(double v) { return display_number(v); }

std::string debug_f32(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const float mag = std::fabs(v);
  // The lower limit is ten times that of JSON: 0.00005 is "5e-5" here but "0.00005" there.
  if (mag != 0.0f && (mag < 1e-4f || mag >= 1e16f)) return exponent(v, false);
  std::string s = plain(v);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string debug_text(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_opt(std::optional<std::int32_t> v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

}  // namespace guitar_in::text
