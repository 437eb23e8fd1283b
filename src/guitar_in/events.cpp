/*
 * Writes events and device records as JSON. For an event, to_json puts the kind first, then a
 * visitor appends the fields of the alternative held, each with its own leading comma.
 */
#include "guitar_in/events.hpp"

#include "guitar_in/text.hpp"

namespace guitar_in {
namespace {

// A missing value is written as null, so the key stays present.
std::string opt_int(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : "null";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

struct Writer {
  std::string& out;

  void operator()(const InputEvent::Started& e) {
    out += ",\"device\":" + text::json_string(e.device);
    out += ",\"sampleRate\":" + text::json_f32(e.sample_rate);
    out += ",\"channels\":" + std::to_string(e.channels);
  }
  void operator()(const InputEvent::Note& e) {
    out += ",\"id\":" + std::to_string(e.id);
    out += ",\"t\":" + text::json_f64(e.t);
    out += ",\"midi\":" + opt_int(e.midi);
    out += ",\"cents\":" + text::json_f32(e.cents);
    // The std::string begins the chain because two character pointers cannot be added.
    out += std::string(",\"power\":") + boolean(e.power);
    out += ",\"clarity\":" + text::json_f32(e.clarity);
    out += ",\"strength\":" + text::json_f32(e.strength);
    out += ",\"level\":" + text::json_f32(e.level);
  }
  void operator()(const InputEvent::Rejected& e) {
    out += ",\"t\":" + text::json_f64(e.t);
    out += ",\"reason\":" + text::json_string(analyzer::json_name(e.reason));
    out += ",\"midi\":" + opt_int(e.midi);
    out += ",\"clarity\":" + text::json_f32(e.clarity);
    out += ",\"strength\":" + text::json_f32(e.strength);
    out += ",\"level\":" + text::json_f32(e.level);
  }
  void operator()(const InputEvent::Off& e) {
    out += ",\"id\":" + std::to_string(e.id);
    out += ",\"t\":" + text::json_f64(e.t);
  }
  void operator()(const InputEvent::Level& e) {
    out += ",\"db\":" + text::json_f32(e.db);
    out += ",\"hz\":" + text::json_f32(e.hz);
  }
  void operator()(const InputEvent::Error& e) {
    out += ",\"message\":" + text::json_string(e.message);
  }
  // Ended has no fields, but std::visit needs an overload for every alternative.
  void operator()(const InputEvent::Ended&) {}
};

}  // namespace

const char* kind_name(const InputEvent& e) {
  // Indexed by the variant's position, so the order must follow the declaration of body: Off is
  // alternative 3 and gives off. A new alternative needs its name at the same place.
  static const char* const names[] = {"started", "note", "rejected", "off",
                                      "level", "error", "ended"};
  return names[e.body.index()];
}

std::string to_json(const InputEvent& e) {
  std::string out = "{\"kind\":";
  out += text::json_string(kind_name(e));
  std::visit(Writer{out}, e.body);
  out += '}';
  return out;
}

std::string to_json(const InputDevice& d) {
  return "{\"id\":" + text::json_string(d.id) + ",\"name\":" + text::json_string(d.name) +
         ",\"channels\":" + std::to_string(d.channels) +
         ",\"isDefault\":" + boolean(d.is_default) + "}";
}

nlohmann::ordered_json to_value(const InputDevice& d) {
  // An ordered object keeps insertion order, so these assignments must follow the key order of
  // to_json; the library's plain object would sort the keys.
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["channels"] = d.channels;
  j["isDefault"] = d.is_default;
  return j;
}

}  // namespace guitar_in
