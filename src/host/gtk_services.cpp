// The built-in services the page calls by "plugin:group|command": dialogs,
// directories, the opener and file-system helpers, each behind the
// permission table. Also printing and drops with their paths.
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

std::string text_arg(const json& args, const char* key, const std::string& fallback = {}) {
  if (args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return fallback;
}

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
  job->reply(Answer::value(result.dump()));
  delete job;
  g_object_unref(dialog);
}

void file_dialog(const json& args, bool save, Reply reply) {
  const bool multiple = !save && args.value("multiple", false);
  if (auto scripted = scripted_answer(save ? "save" : "open")) {
    reply(Answer::value(scripted->dump()));
    return;
  }
  auto& s = state();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      text_arg(args, "title", save ? "Save" : "Open").c_str(), s.window,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_arg(f, "name", "Files").c_str());
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  const std::string def = text_arg(args, "defaultPath");
  if (!def.empty()) {
    std::filesystem::path p(def);
    if (std::filesystem::is_directory(p)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path())) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      }
      if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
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
  job->reply(Answer::value(json(answer).dump()));
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// {title, message, kind: "info"|"warning"|"error", buttons: [labels]} ->
// the label of the button pressed, "cancel" when closed without one.
void message_box(const json& args, Reply reply) {
  std::vector<std::string> labels;
  if (args.contains("buttons") && args["buttons"].is_array()) {
    for (const auto& b : args["buttons"]) {
      if (b.is_string()) labels.push_back(b.get<std::string>());
    }
  }
  if (labels.empty()) labels.emplace_back("OK");
  if (auto scripted = scripted_answer("message")) {
    reply(Answer::value(scripted->is_null() ? json("cancel").dump() : scripted->dump()));
    return;
  }
  const std::string kind = text_arg(args, "kind", "info");
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto& s = state();
  GtkWidget* dialog = gtk_message_dialog_new(s.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", text_arg(args, "message").c_str());
  const std::string title = text_arg(args, "title");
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

void dispatch_builtin(const std::string& name, const json& args, Reply reply) {
  auto& s = state();
  const auto& perms = s.context->permissions;
  if (!perms.allows(s.context->window.label, name)) {
    reply(Answer::error(name + " not allowed"));
    return;
  }
  if (!args.is_object()) {
    reply(Answer::error("invalid args for command " + name));
    return;
  }
  auto path_checked = [&](std::string& out) -> bool {
    out = text_arg(args, "path");
    if (auto refused = perms.check_path(name, out, s.dirs)) {
      reply(Answer::error(*refused));
      return false;
    }
    return true;
  };

  if (name == "plugin:dialog|open") return file_dialog(args, false, std::move(reply));
  if (name == "plugin:dialog|save") return file_dialog(args, true, std::move(reply));
  if (name == "plugin:dialog|message") return message_box(args, std::move(reply));
  if (name == "plugin:fs|mkdir") {
    std::string path;
    if (!path_checked(path)) return;
    if (auto error = files::make_dir(path, args.value("recursive", false))) return reply(Answer::error(*error));
    return reply(Answer::null());
  }
  if (name == "plugin:fs|exists") {
    std::string path;
    if (!path_checked(path)) return;
    return reply(Answer::value(std::filesystem::exists(path) ? "true" : "false"));
  }
  if (name == "plugin:path|resolve_directory") {
    auto it = directory_names().find(text_arg(args, "directory"));
    if (it == directory_names().end()) return reply(Answer::error("Unknown directory"));
    return reply(Answer::value(json(s.dirs.dirs.at(it->second).string()).dump()));
  }
  if (name == "plugin:path|join") {
    std::filesystem::path p;
    if (args.contains("paths") && args["paths"].is_array()) {
      for (const auto& part : args["paths"]) {
        if (part.is_string()) p /= part.get<std::string>();
      }
    }
    return reply(Answer::value(json(p.lexically_normal().string()).dump()));
  }
  if (name == "plugin:opener|open_url") {
    const std::string url = text_arg(args, "url");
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
