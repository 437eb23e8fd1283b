// A command request as the page's host object posts it, read without
// recursing over the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// Deeper messages are refused before parsing: copying or walking a value
// recurses once per level, and 100,000 levels overflow the stack.
inline constexpr std::size_t kMaxRequestDepth = 512;

// True when no array or object in the JSON text nests deeper than `limit`.
// Brackets inside strings do not count.
bool nesting_within(std::string_view text, std::size_t limit);

struct Request {
  std::string cmd;
  nlohmann::json args;  // an empty object when the request has none
  std::string key;      // the top frame's key, empty when missing
};

// {"cmd": text, "args"?: any, "key"?: text}; none for anything else.
std::optional<Request> parse_request(std::string_view text);

}  // namespace host
