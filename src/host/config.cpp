/*
 * Builds the Context from three embedded JSON texts. load_context() parses each in turn, passes
 * the version through parse_version() and leaves the permissions to PermissionTable. An exception
 * from any step leaves the function, so a caller never gets a half-filled Context.
 */
#include "host/config.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::config_data {
extern const std::string_view identity;
extern const std::string_view window;
extern const std::string_view permissions;
}  // namespace host::config_data

namespace host {

Version parse_version(const std::string& text) {
  Version v;
  v.text = text;
  int* parts[3] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars reads a minus sign, hence the range test; it takes no leading space or plus, and
    // a number too large for int sets ec.
    if (ec != std::errc{} || next == p || *parts[i] < 0) throw std::invalid_argument("invalid version: " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::invalid_argument("invalid version: " + text);
      ++p;
    }
  }
  if (p != end) throw std::invalid_argument("invalid version: " + text);
  return v;
}

Context load_context() {
  Context c;
  // at() throws on a missing key and get() on a wrong JSON type, so the defaults in the structs
  // never stand in for a missing setting.
  auto id = nlohmann::json::parse(config_data::identity);
  c.identity.product = id.at("productName").get<std::string>();
  c.identity.version = parse_version(id.at("version").get<std::string>());
  c.identity.identifier = id.at("identifier").get<std::string>();
  c.identity.description = id.at("description").get<std::string>();
  c.identity.package = id.at("package").get<std::string>();

  auto w = nlohmann::json::parse(config_data::window);
  c.window.label = w.at("label").get<std::string>();
  c.window.url = w.at("url").get<std::string>();
  c.window.title = w.at("title").get<std::string>();
  c.window.width = w.at("width").get<int>();
  c.window.height = w.at("height").get<int>();
  c.window.min_width = w.at("minWidth").get<int>();
  c.window.min_height = w.at("minHeight").get<int>();
  c.window.resizable = w.at("resizable").get<bool>();

  c.permissions = PermissionTable::from_json(nlohmann::json::parse(config_data::permissions));
  return c;
}

}  // namespace host
