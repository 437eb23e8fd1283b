/*
 * Decides whether the page may call a service, and on which path or URL. The table is read once
 * from JSON; a call then needs its grant, and a path or URL must also match an allow pattern and
 * no deny pattern. Paths are made canonical before matching, and the "$NAME" bases in patterns go
 * through the same function, so both sides compare alike.
 */
#include "host/permissions.hpp"

#include <climits>

#include <system_error>

namespace host {

namespace {

// Elements without a string under `key` are skipped, and anything but an array gives an empty
// list.
std::vector<std::string> entries(const nlohmann::json& list, const char* key) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    if (e.is_object() && e.contains(key) && e[key].is_string()) out.push_back(e[key].get<std::string>());
  }
  return out;
}

// A missing scope comes out empty, which refuses everything, since a target has to match some
// allow entry.
Scope scope_from(const nlohmann::json& j, const char* key) {
  Scope s;
  if (!j.is_object()) return s;
  s.allow = entries(j.value("allow", nlohmann::json::array()), key);
  s.deny = entries(j.value("deny", nlohmann::json::array()), key);
  return s;
}

// Resolves a "$NAME..." pattern prefix to its canonical base directory.
// None when the name is unknown: such an entry then matches nothing.
std::optional<std::string> resolve_pattern(const std::string& pattern, const BaseDirs& base) {
  if (pattern.empty() || pattern[0] != '$') return pattern;
  size_t end = pattern.find('/');
  std::string name = pattern.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  auto it = base.dirs.find(name);
  if (it == base.dirs.end()) return std::nullopt;
  // Targets have their links resolved, so a base reached through a link would never match unless
  // it were resolved too.
  std::string dir = canonical_target(it->second).string();
  return end == std::string::npos ? dir : dir + pattern.substr(end);
}

bool any_match(const std::vector<std::string>& patterns, const std::string& target, const BaseDirs& base) {
  for (const auto& p : patterns) {
    auto resolved = resolve_pattern(p, base);
    if (resolved && glob_match(*resolved, target)) return true;
  }
  return false;
}

}  // namespace

// "windows", "granted" and "scopes" must be present or `at` throws; single scopes may be absent. A
// group "fs" listing "mkdir" becomes "plugin:fs|mkdir", the exact text allows looks up.
PermissionTable PermissionTable::from_json(const nlohmann::json& j) {
  PermissionTable t;
  t.window_pattern = j.at("windows").at(0).get<std::string>();
  for (const auto& [group, commands] : j.at("granted").items()) {
    for (const auto& c : commands) t.granted.insert("plugin:" + group + "|" + c.get<std::string>());
  }
  const auto& scopes = j.at("scopes");
  t.fs = scope_from(scopes.value("fs", nlohmann::json::object()), "path");
  t.opener_urls = scope_from(scopes.value("opener", nlohmann::json::object()), "url");
  t.open_path = scope_from(scopes.value("openPath", nlohmann::json::object()), "path");
  return t;
}

bool PermissionTable::allows(const std::string& window, const std::string& command) const {
  return glob_match(window_pattern, window, false) && granted.count(command) > 0;
}

std::optional<std::string> PermissionTable::check_path(const std::string& command, const std::string& path,
                                                       const BaseDirs& base) const {
  // System calls stop at a NUL, so they would act on a shorter path than the one checked here.
  if (path.empty() || path.find('\0') != std::string::npos) return "Invalid path";
  // Before anything walks it: the kernel would refuse it after a long time.
  if (path.size() >= PATH_MAX) return "File name too long";
  std::filesystem::path p(path);
  if (!p.is_absolute()) return "Path must be absolute: " + path;
  const std::string target = canonical_target(p).string();
  const bool is_fs = command.rfind("plugin:fs|", 0) == 0;
  const Scope& scope = is_fs ? fs : open_path;
  // Deny wins over allow, and a target that matches neither is refused.
  if (any_match(scope.deny, target, base) || !any_match(scope.allow, target, base)) {
    return "Forbidden path: " + path;
  }
  return std::nullopt;
}

std::optional<std::string> PermissionTable::check_url(const std::string& url) const {
  // Unsigned, so that bytes from 0x80 up are not negative and caught by the first comparison.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return "Not allowed to open url " + url;
  }
  // The scheme is matched without regard to case, the rest as written.
  std::string text = url;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    for (size_t i = 0; i < colon; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  for (const auto& d : opener_urls.deny) {
    if (glob_match(d, text, false)) return "Not allowed to open url " + url;
  }
  for (const auto& a : opener_urls.allow) {
    if (glob_match(a, text, false)) return std::nullopt;
  }
  return "Not allowed to open url " + url;
}

bool glob_match(std::string_view pattern, std::string_view text, bool segments) {
  // Iterative matcher with one backtrack point per star kind.
  size_t p = 0, t = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  bool star_deep = false;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_deep = !segments || (p + 1 < pattern.size() && pattern[p + 1] == '*');
      while (p < pattern.size() && pattern[p] == '*') ++p;
      // "dir/**" also matches "dir" itself, handled after the loop.
      star_p = p;
      // The star starts out taking nothing; each later mismatch comes back here and lets it take
      // one more character.
      star_t = t;
      continue;
    }
    // "?" takes one byte but never a slash, whatever `segments` says.
    if (p < pattern.size() && (pattern[p] == '?' ? text[t] != '/' : pattern[p] == text[t])) {
      ++p;
      ++t;
      continue;
    }
    // A single star may not take a slash, so the match fails there.
    if (star_p != std::string_view::npos && (star_deep || text[star_t] != '/')) {
      ++star_t;
      t = star_t;
      p = star_p;
      continue;
    }
    return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  // "base/**" matches "base" too.
  return pattern.substr(p) == "/**";
}

std::filesystem::path canonical_target(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  // The weak form accepts a path whose tail does not exist yet, as for a directory about to be
  // made.
  auto canon = std::filesystem::weakly_canonical(abs.lexically_normal(), ec);
  if (ec) return abs.lexically_normal();
  return canon;
}

}  // namespace host
