/*
 * Turns a message text into a request, or none unless it is an object with a string "cmd".
 */
#include "host/request.hpp"

namespace host {

// Counts open brackets in a flat scan, without recursion, before the parser sees the text. "[[1]]"
// reaches depth 2, so it passes a limit of 2 but not 1.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Request> parse_request(std::string_view text) {
  if (!nesting_within(text, kMaxRequestDepth)) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return std::nullopt;
  Request r;
  r.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  // Missing arguments become an empty object; other types are kept for the receiver to judge.
  r.args = args == j.end() ? nlohmann::json::object() : std::move(*args);
  auto key = j.find("key");
  if (key != j.end() && key->is_string()) r.key = key->get<std::string>();
  return r;
}

}  // namespace host
