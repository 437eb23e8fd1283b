// The built-in services the page calls by "plugin:group|command": dialogs,
// directories, the opener and file-system helpers, each behind the
// permission table. Also printing and drops with their paths.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>

#include "host/files.hpp"
#include "host/filters.hpp"
#include "host/gtk_internal.hpp"

namespace host {
namespace gtk {

namespace {

using nlohmann::json;

// Test-only: QUORVALIN_TEST_DIALOGS names a JSON file such as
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

// A wrong argument of a built-in service; answered as a plain error text.
struct ArgError {
  std::string text;
};

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: {
      std::string text = v.get<std::string>();
      if (text.size() > 200) text = text.substr(0, 200) + "...";
      return "string " + json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Reads a service's arguments with explicit type checks. Optional ones may
// be missing or null; anything else of the wrong type is an ArgError.
class Args {
 public:
  Args(const std::string& command, const json& args) : command_(command), args_(args) {}

  std::string text(const char* key) const {
    const json* v = find(key);
    if (!v) fail(key, std::string("command ") + command_ + " missing required key " + key, false);
    if (!v->is_string()) fail(key, wrong(*v, "a string"));
    return v->get<std::string>();
  }
  std::string text_or(const char* key, const std::string& fallback) const {
    const json* v = present(key);
    if (!v) return fallback;
    if (!v->is_string()) fail(key, wrong(*v, "a string"));
    return v->get<std::string>();
  }
  bool flag_or(const char* key, bool fallback) const {
    const json* v = present(key);
    if (!v) return fallback;
    if (!v->is_boolean()) fail(key, wrong(*v, "a boolean"));
    return v->get<bool>();
  }
  // A list of texts; a missing optional list is empty.
  std::vector<std::string> texts(const char* key, bool required) const {
    const json* v = required ? find(key) : present(key);
    if (!v && required) fail(key, std::string("command ") + command_ + " missing required key " + key, false);
    std::vector<std::string> out;
    if (!v) return out;
    if (!v->is_array()) fail(key, wrong(*v, "a sequence of strings"));
    for (const auto& item : *v) {
      if (!item.is_string()) fail(key, wrong(item, "a string"));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  // [{name?: text, extensions: [text]}]
  std::vector<std::pair<std::string, std::vector<std::string>>> filters(const char* key) const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    const json* v = present(key);
    if (!v) return out;
    if (!v->is_array()) fail(key, wrong(*v, "a sequence of filters"));
    for (const auto& f : *v) {
      if (!f.is_object()) fail(key, wrong(f, "a filter {name, extensions}"));
      Args inner(command_, f);
      std::string name;
      std::vector<std::string> exts;
      try {
        name = inner.text_or("name", "Files");
        exts = inner.texts("extensions", true);
      } catch (const ArgError& e) {
        throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + e.text};
      }
      out.emplace_back(std::move(name), std::move(exts));
    }
    return out;
  }

 private:
  const json* find(const char* key) const {
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  const json* present(const char* key) const {
    const json* v = find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  static std::string wrong(const json& v, const char* expected) {
    return "invalid type: " + describe(v) + ", expected " + expected;
  }
  [[noreturn]] void fail(const char* key, const std::string& reason, bool with_key = true) const {
    if (!with_key) throw ArgError{reason};
    throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
  }

  const std::string& command_;
  const json& args_;
};

struct DialogJob {
  Reply reply;
  bool save = false;
  bool multiple = false;
};

void on_file_dialog(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      result = json::array();
      GSList* list = gtk_file_chooser_get_filenames(chooser);
      for (GSList* l = list; l; l = l->next) {
        result.push_back(static_cast<char*>(l->data));
        g_free(l->data);
      }
      g_slist_free(list);
    } else if (gchar* f = gtk_file_chooser_get_filename(chooser)) {
      result = f;
      g_free(f);
    }
  }
  job->reply(Answer::value(result.dump(-1, ' ', false, json::error_handler_t::replace)));
  delete job;
  g_object_unref(dialog);
}

// Where a dialog starts from its default path: a folder, or a folder and a
// file name. Links that loop and over-long names give no folder.
struct DialogStart {
  std::string folder;
  std::string name;
};

DialogStart dialog_start(const std::string& def) {
  DialogStart start;
  if (def.empty() || def.size() >= PATH_MAX) return start;
  std::filesystem::path p(def);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    start.folder = p.string();
    return start;
  }
  if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) start.folder = p.parent_path().string();
  start.name = p.filename().string();
  return start;
}

void file_dialog(const Args& args, bool save, Reply& reply) {
  const bool multiple = !save && args.flag_or("multiple", false);
  const std::string title = args.text_or("title", save ? "Save" : "Open");
  const auto filters = args.filters("filters");
  const DialogStart start = dialog_start(args.text_or("defaultPath", ""));
  if (auto scripted = scripted_answer(save ? "save" : "open")) {
    reply(Answer::value(scripted->dump(-1, ' ', false, json::error_handler_t::replace)));
    return;
  }
  auto& s = state();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), s.window, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& [name, extensions] : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& e : extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
  auto* job = new DialogJob{std::move(reply), save, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageJob {
  Reply reply;
  std::vector<std::string> labels;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<MessageJob*>(data);
  std::string answer = "cancel";
  if (response >= 0 && static_cast<size_t>(response) < job->labels.size()) answer = job->labels[response];
  job->reply(Answer::value(json(answer).dump(-1, ' ', false, json::error_handler_t::replace)));
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// {title, message, kind: "info"|"warning"|"error", buttons: [labels]} ->
// the label of the button pressed, "cancel" when closed without one.
void message_box(const Args& args, Reply& reply) {
  std::vector<std::string> labels = args.texts("buttons", false);
  if (labels.empty()) labels.emplace_back("OK");
  const std::string kind = args.text_or("kind", "info");
  const std::string message = args.text_or("message", "");
  const std::string title = args.text_or("title", "");
  if (auto scripted = scripted_answer("message")) {
    reply(Answer::value(scripted->is_null() ? json("cancel").dump() : scripted->dump(-1, ' ', false, json::error_handler_t::replace)));
    return;
  }
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto& s = state();
  GtkWidget* dialog = gtk_message_dialog_new(s.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  for (size_t i = 0; i < labels.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i));
  }
  auto* job = new MessageJob{std::move(reply), labels};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
  gtk_widget_show(dialog);
}

void open_uri(const std::string& uri, Reply reply) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string msg = error ? error->message : "Cannot open " + uri;
    g_clear_error(&error);
    reply(Answer::error(msg));
    return;
  }
  reply(Answer::null());
}

const std::map<std::string, std::string>& directory_names() {
  static const std::map<std::string, std::string> names{
      {"AppConfig", "APPCONFIG"}, {"AppData", "APPDATA"}, {"AppLocalData", "APPLOCALDATA"},
      {"AppCache", "APPCACHE"},   {"AppLog", "APPLOG"},   {"Resource", "RESOURCE"}};
  return names;
}

}  // namespace

namespace {

void serve_builtin(const std::string& name, const json& json_args, Reply& reply) {
  auto& s = state();
  const auto& perms = s.context->permissions;
  const Args args(name, json_args);
  auto path_checked = [&](std::string& out) -> bool {
    out = args.text("path");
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
    const bool recursive = args.flag_or("recursive", false);
    std::string path;
    if (!path_checked(path)) return;
    if (auto error = files::make_dir(path, recursive)) return reply(Answer::error(*error));
    return reply(Answer::null());
  }
  if (name == "plugin:fs|exists") {
    std::string path;
    if (!path_checked(path)) return;
    std::string error;
    auto found = files::exists(path, error);
    if (!found) return reply(Answer::error(error));
    return reply(Answer::value(*found ? "true" : "false"));
  }
  if (name == "plugin:path|resolve_directory") {
    auto it = directory_names().find(args.text("directory"));
    if (it == directory_names().end()) return reply(Answer::error("Unknown directory"));
    return reply(Answer::value(json(s.dirs.dirs.at(it->second).string()).dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  if (name == "plugin:path|join") {
    std::filesystem::path p;
    for (const auto& part : args.texts("paths", true)) p /= part;
    return reply(Answer::value(json(p.lexically_normal().string()).dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  if (name == "plugin:opener|open_url") {
    const std::string url = args.text("url");
    if (auto refused = perms.check_url(url)) return reply(Answer::error(*refused));
    return open_uri(url, std::move(reply));
  }
  if (name == "plugin:opener|open_path") {
    std::string path;
    if (!path_checked(path)) return;
    gchar* uri = g_filename_to_uri(canonical_target(path).c_str(), nullptr, nullptr);
    if (!uri) return reply(Answer::error("Invalid path"));
    std::string u = uri;
    g_free(uri);
    return open_uri(u, std::move(reply));
  }
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return reply(Answer::null());
  reply(Answer::error("Command " + name + " not found"));
}

}  // namespace

void dispatch_builtin(const std::string& name, const json& args, Reply reply) {
  auto& s = state();
  if (!s.context->permissions.allows(s.context->window.label, name)) {
    reply(Answer::error(name + " not allowed"));
    return;
  }
  if (!args.is_object()) {
    reply(Answer::error("invalid args for command " + name));
    return;
  }
  try {
    serve_builtin(name, args, reply);
  } catch (const ArgError& e) {
    reply(Answer::error(e.text));
  } catch (const std::exception& e) {
    // Whatever slipped through still answers with its text, never aborts.
    reply(Answer::error(e.what()));
  }
}

namespace {

// WebKit asks for a drag's data once, while it hovers, and not again at the
// drop: keep the paths of the current drag and send them only on a drop.
struct DragState {
  GdkDragContext* context = nullptr;
  json paths = json::array();
  bool have_data = false;
  bool dropped = false;
};

DragState& drag_state() {
  static DragState d;
  return d;
}

void send_drop() {
  auto& d = drag_state();
  auto& s = state();
  if (!d.paths.empty() && s.outlet) s.outlet->emit("file-drop", json{{"paths", d.paths}}.dump());
  d = DragState{};
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  return FALSE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  d.dropped = true;
  if (d.have_data) send_drop();
  return FALSE;
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  d.paths = json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
        d.paths.push_back(p);
        g_free(p);
      }
    }
    g_strfreev(uris);
  }
  d.have_data = true;
  if (d.dropped) send_drop();
}

struct PrintJob {
  std::function<void(std::optional<std::string>)> done;
  bool reported = false;
  void report(std::optional<std::string> error) {
    if (reported) return;
    reported = true;
    done(std::move(error));
  }
};

}  // namespace

void install_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
}

}  // namespace gtk

void print_page(std::function<void(std::optional<std::string>)> done) {
  auto& s = gtk::state();
  if (!s.view) {
    done(std::string("The window is gone"));
    return;
  }
  WebKitPrintOperation* op = webkit_print_operation_new(s.view);
  auto* job = new gtk::PrintJob{std::move(done)};
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer d) {
                     static_cast<gtk::PrintJob*>(d)->report(std::string(e ? e->message : "Printing failed"));
                   }),
                   job);
  g_signal_connect_data(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer d) {
        static_cast<gtk::PrintJob*>(d)->report(std::nullopt);
        g_object_unref(o);
      }),
      job, [](gpointer d, GClosure*) { delete static_cast<gtk::PrintJob*>(d); }, G_CONNECT_DEFAULT);
  // Test-only: print straight to a PDF file instead of asking.
  if (const char* file = std::getenv("QUORVALIN_TEST_PRINT_TO"); file && *file) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    webkit_print_operation_print(op);
    return;
  }
  if (webkit_print_operation_run_dialog(op, s.window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    job->report(std::nullopt);
    g_object_unref(op);
  }
}

}  // namespace host
