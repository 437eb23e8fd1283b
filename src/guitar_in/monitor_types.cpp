/*
 * Turns the page's tone text into the enum and writes output devices as JSON, both as text and as
 * a value, with the same three keys in each.
 */
#include "guitar_in/monitor_types.hpp"

#include "guitar_in/text.hpp"

namespace guitar_in::monitor {
namespace {

// One check serves both JSON types. The match is exact, so "Dry" is refused.
template <typename J>
Tone read_tone(const J& v) {
  // Tested first because get_ref would throw the library's own exception, not ReadError.
  if (!v.is_string())
    throw ReadError("invalid type: " + describe_json(v) + ", expected a string");
  const auto& s = v.template get_ref<const std::string&>();
  if (s == "dry") return Tone::Dry;
  if (s == "clean") return Tone::Clean;
  if (s == "drive") return Tone::Drive;
  throw ReadError("unknown variant `" + s + "`, expected one of `dry`, `clean`, `drive`");
}

}  // namespace

Tone tone_from_json(const nlohmann::json& v) { return read_tone(v); }
Tone tone_from_json(const nlohmann::ordered_json& v) { return read_tone(v); }

std::string debug(Tone t) {
  switch (t) {
    case Tone::Dry: return "Dry";
    case Tone::Clean: return "Clean";
    case Tone::Drive: return "Drive";
  }
  // Reached only by a value outside the enum.
  return "Dry";
}

std::string to_json(const OutputDevice& d) {
  return "{\"id\":" + text::json_string(d.id) + ",\"name\":" + text::json_string(d.name) +
         ",\"isDefault\":" + (d.is_default ? "true" : "false") + "}";
}

// ordered_json keeps insertion order, so these assignments set the key order.
nlohmann::ordered_json to_value(const OutputDevice& d) {
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["isDefault"] = d.is_default;
  return j;
}

}  // namespace guitar_in::monitor
