/*
 * Picks the score file and the host options out of the command line and turns file URLs into local
 * paths. The functions keep no state between calls. Names are matched after ASCII lower-casing,
 * and a URL is cut into scheme, host and segments while still encoded, with decoding left until
 * its structure is settled.
 */
#include "app/launch.hpp"

#include <array>

#include "diag/log.hpp"

namespace app {
namespace {

constexpr std::array<std::string_view, 11> kSuffixes = {
    ".gp", ".gp3", ".gp4", ".gp5", ".gpx", ".mid", ".midi", ".musicxml", ".xml", ".mxl", ".capx"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: "a%20b" gives "a b", and "%2541" gives "%41", which is not decoded
// again. An escape that is cut short or has a non-hex digit, such as "%2" at the end or "%zz", is
// copied as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Segments are tested before decoding, so the escaped spellings of a dot have to be matched here
// too, in either case of the hex letter.
bool is_dot(std::string_view seg) { return seg == "." || equals_nocase(seg, "%2e"); }
bool is_dot_dot(std::string_view seg) {
  return seg == ".." || equals_nocase(seg, ".%2e") || equals_nocase(seg, "%2e.") || equals_nocase(seg, "%2e%2e");
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_score_file_name(std::string_view arg) {
  // Text that is not UTF-8 never names a launch file. The suffixes are
  // ASCII and no other character lower-cases to a lone ASCII letter or dot,
  // so ASCII lower-casing gives the same answer as full Unicode lower-casing.
  if (!diag::valid_utf8(arg)) return false;
  std::string lower(arg);
  for (char& c : lower) c = ascii_lower(c);
  for (auto suffix : kSuffixes)
    if (ends_with(lower, suffix)) return true;
  return false;
}

std::optional<std::string> launch_file(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (is_score_file_name(argv[i])) return argv[i];
  return std::nullopt;
}

host::Options parse_options(const std::vector<std::string>& argv) {
  host::Options options;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    // Other arguments are passed over without an error, since score file names travel in the same
    // list.
    if (argv[i] == "--automation") {
      options.automation = true;
      options.unique = false;
    }
  }
  return options;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Query and fragment are cut off before decoding, so an escaped question mark stays part of the
  // name: "/a%3Fb.gp?x" becomes "/a?b.gp". Without either mark, find_first_of gives npos and the
  // whole text is kept.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_nocase(host, "localhost")) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;  // not a hierarchical path

  std::vector<std::string> segments;
  std::string_view path = rest.substr(1);
  while (true) {
    const auto slash = path.find('/');
    const std::string_view seg = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // Goes up one level, and at the root has nothing to drop. "/a/b/../c.gp" becomes "/a/c.gp". As
    // the last segment it leaves an empty one behind to keep the trailing slash, so "/a/b/.."
    // becomes "/a/".
    if (is_dot_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_decode(seg));
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (const auto& seg : segments) out += "/" + seg;
  if (out.empty()) out = "/";
  // Escapes can yield bytes that are not UTF-8, and one character may be spread over several
  // escapes, so the text is made valid only after everything is decoded and joined.
  return diag::utf8_lossy(out);
}

}  // namespace app
