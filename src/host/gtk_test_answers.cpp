// Test-only answers for the native dialogs, so that the window tests run
// without a person at the screen.
#include <cstdlib>
#include <fstream>
#include <map>

#include "host/gtk_services.hpp"

namespace host::gtk {

using nlohmann::json;

// QUORVALIN_TEST_DIALOGS names a JSON file such as
// {"open": ["/a.gp"], "save": [null], "message": ["Don't Save"]}; each native
// dialog then takes the next answer of its kind instead of showing itself.
std::optional<json> scripted_answer(const std::string& kind) {
  const char* file = std::getenv("QUORVALIN_TEST_DIALOGS");
  if (!file || !*file) return std::nullopt;
  static std::map<std::string, size_t> used;
  std::ifstream in(file);
  json all = json::parse(in, nullptr, false);
  if (all.is_discarded() || !all.contains(kind) || !all[kind].is_array()) return json(nullptr);
  size_t i = used[kind]++;
  return i < all[kind].size() ? all[kind][i] : json(nullptr);
}

}  // namespace host::gtk
