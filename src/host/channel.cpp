/*
 * Accepts only an object whose single key is "__channel" with an unsigned integer: a parsed 3
 * passes, -3 and 3.0 do not.
 */
#include "host/host.hpp"

namespace host {

std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
  if (!value.is_object() || value.size() != 1 || !value.contains("__channel")) return std::nullopt;
  const auto& id = value["__channel"];
  if (!id.is_number_unsigned()) return std::nullopt;
  return id.get<std::uint64_t>();
}

}  // namespace host
