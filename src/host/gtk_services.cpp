// The built-in services the page calls by "plugin:group|command": dialogs,
// directories, the opener and file-system helpers, each behind the
// permission table. Arguments are read by the program's own reader.
#include <map>

#include "host/files.hpp"
#include "host/gtk_internal.hpp"
#include "host/gtk_services.hpp"

namespace host {
namespace gtk {

namespace {

using nlohmann::json;

// Each value must be a key of the base directories, because resolve_directory fetches it with
// `at`. A missing key throws, and dispatch_builtin answers with the exception's text.
const std::map<std::string, std::string>& directory_names() {
  static const std::map<std::string, std::string> names{
      {"AppConfig", "APPCONFIG"}, {"AppData", "APPDATA"}, {"AppLocalData", "APPLOCALDATA"},
      {"AppCache", "APPCACHE"},   {"AppLog", "APPLOG"},   {"Resource", "RESOURCE"}};
  return names;
}

// The reply comes by reference so that it stays with dispatch_builtin: when reading an argument
// throws, the caller can still answer. A branch that serves the call returns at once; falling
// through them all means the name is unknown.
void serve_builtin(const std::string& name, const common::Args& args, Reply& reply) {
  auto& s = state();
  const auto& perms = s.context->permissions;
  // On a refusal this has already answered, so a caller that gets false just returns.
  auto path_checked = [&](std::string& out) -> bool {
    out = args.string("path");
    if (auto refused = perms.check_path(name, out, s.dirs)) {
      reply(Answer::error(*refused));
      return false;
    }
    return true;
  };

  if (name == "plugin:dialog|open") return file_dialog(args, false, reply);
  if (name == "plugin:dialog|save") return file_dialog(args, true, reply);
  if (name == "plugin:dialog|message") return message_box(args, reply);
  if (name == "plugin:fs|mkdir") {
    const bool recursive = args.optional_boolean("recursive").value_or(false);
    std::string path;
    if (!path_checked(path)) return;
    if (auto error = files::make_dir(path, recursive)) return reply(Answer::error(*error));
    return reply(Answer::null());
  }
  if (name == "plugin:fs|exists") {
    std::string path;
    if (!path_checked(path)) return;
    std::string error;
    // Three outcomes: no value means the lookup itself failed, while false is a normal answer.
    auto found = files::exists(path, error);
    if (!found) return reply(Answer::error(error));
    return reply(Answer::value(*found ? "true" : "false"));
  }
  if (name == "plugin:path|resolve_directory") {
    auto it = directory_names().find(args.string("directory"));
    if (it == directory_names().end()) return reply(Answer::error("Unknown directory"));
    // A file name may hold bytes that are not UTF-8. The default dump would throw on them;
    // `replace` writes the replacement character instead.
    return reply(Answer::value(json(s.dirs.dirs.at(it->second).string()).dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  if (name == "plugin:path|join") {
    std::filesystem::path p;
    // An absolute part discards what came before it: "/a", "b", "../c" give "/a/c", but "/a", "/b"
    // give "/b". The disk is not consulted.
    for (const auto& part : args.strings("paths")) p /= part;
    return reply(Answer::value(json(p.lexically_normal().string()).dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  if (name == "plugin:opener|open_url") {
    const std::string url = args.string("url");
    if (auto refused = perms.check_url(url)) return reply(Answer::error(*refused));
    return open_uri(url, std::move(reply));
  }
  if (name == "plugin:opener|open_path") {
    std::string path;
    if (!path_checked(path)) return;
    return open_path(path, std::move(reply));
  }
  // Nothing is registered for a listener here; the call simply succeeds.
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return reply(Answer::null());
  reply(Answer::error("Command " + name + " not found"));
}

}  // namespace

// The grant is checked before the arguments, so an ungranted command is refused the same way
// whatever it was passed.
void dispatch_builtin(const std::string& name, const json& args, Reply reply) {
  auto& s = state();
  if (!s.context->permissions.allows(s.context->window.label, name)) {
    reply(Answer::error(name + " not allowed"));
    return;
  }
  // A service's arguments must be an object; the program's own commands
  // read anything else as having no keys.
  if (!args.is_object()) {
    reply(Answer::error("invalid args for command " + name));
    return;
  }
  try {
    serve_builtin(name, common::Args(name, args), reply);
  } catch (const common::ArgError& e) {
    reply(Answer::error(common::invalid_args_text(e.key, name, e.reason)));
  } catch (const std::exception& e) {
    // Whatever slipped through still answers with its text, never aborts.
    reply(Answer::error(e.what()));
  }
}

}  // namespace gtk
}  // namespace host
