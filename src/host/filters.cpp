/*
 * Builds the pattern character by character: a letter becomes a set of its two cases, and `*`, `?`
 * and `[` are bracketed so they match only themselves.
 */
#include "host/filters.hpp"

#include <cctype>

namespace host {

std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      p += '[';
      p += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

}  // namespace host
