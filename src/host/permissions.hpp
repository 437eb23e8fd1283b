// The table of built-in host services the page may call, with the scopes
// that narrow what a granted command may touch. Enforced for every call.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

// The host's base directories that "$NAME" prefixes in scopes stand for.
struct BaseDirs {
  std::map<std::string, std::filesystem::path> dirs;  // "APPDATA" -> path, ...
};

struct Scope {
  std::vector<std::string> allow;  // path or URL patterns, "$DIR" prefixes unresolved
  std::vector<std::string> deny;
};

struct PermissionTable {
  std::string window_pattern;             // windows the grants apply to
  std::set<std::string> granted;          // "plugin:group|command"
  Scope fs;                               // every file-system command
  Scope opener_urls;                      // URL opening
  Scope open_path;                        // "plugin:opener|open_path" only

  static PermissionTable from_json(const nlohmann::json& j);

  // Whether the command may be called from the window at all.
  bool allows(const std::string& window, const std::string& command) const;
  // Refusal text for a file-system or open-path target, none when allowed.
  std::optional<std::string> check_path(const std::string& command, const std::string& path,
                                        const BaseDirs& base) const;
  // Refusal text for a URL handed to the opener, none when allowed.
  std::optional<std::string> check_url(const std::string& url) const;
};

// Glob match: "*" matches within one path segment, "**" matches anything.
// With `segments` false "*" matches anything too (URL patterns).
bool glob_match(std::string_view pattern, std::string_view text, bool segments = true);

// The path made absolute, with "." and ".." folded and symbolic links of
// its existing part resolved, so that a scope sees where it really points.
std::filesystem::path canonical_target(const std::filesystem::path& path);

}  // namespace host
