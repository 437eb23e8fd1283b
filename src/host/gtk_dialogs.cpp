// The native dialogs of the built-in services: open and save file choosers
// and the message box, each modal to the window.
#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/filters.hpp"
#include "host/gtk_internal.hpp"
#include "host/gtk_services.hpp"

namespace host::gtk {
namespace {

using nlohmann::json;

// File names on Linux may hold bytes that are not UTF-8. The replace handler turns those into
// U+FFFD, where the default would throw from inside a GTK callback.
std::string to_json(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;

// [{name?: text, extensions: [text]}]; a fault inside a filter is refused
// under `filters`, with the inner key's own text.
Filters read_filters(const common::Args& args) {
  Filters out;
  const json* v = args.optional("filters");
  // No key means no filters, and the chooser then shows all files.
  if (!v) return out;
  if (!v->is_array()) throw common::ArgError{"filters", common::invalid_type(*v, "a sequence of filters")};
  for (const auto& f : *v) {
    if (!f.is_object()) throw common::ArgError{"filters", common::invalid_type(f, "a filter {name, extensions}")};
    // The inner reader carries the same command name, so faults in a filter are reported against
    // the command the page called.
    const common::Args inner(args.command(), f);
    try {
      std::string name = inner.optional_string("name").value_or("Files");
      std::vector<std::string> extensions = inner.strings("extensions");
      out.emplace_back(std::move(name), std::move(extensions));
    } catch (const common::ArgError& e) {
      // The inner text names the key at fault, such as "extensions", while the outer key stays
      // "filters", the argument the caller passed.
      throw common::ArgError{"filters", common::invalid_args_text(e.key, args.command(), e.reason)};
    }
  }
  return out;
}

// Made on the heap when the dialog is shown and deleted by its response handler, since the
// function that opens the dialog has long returned by then.
struct DialogJob {
  Reply reply;
  bool save = false;
  bool multiple = false;
};

// Answers null on cancel, an array of paths when several may be chosen, and otherwise a single
// path. With multiple set, one chosen file still comes as an array of one.
void on_file_dialog(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      result = json::array();
      // The caller owns both the list and its strings: each name is freed after being copied into
      // the result, then the list's nodes.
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
  job->reply(Answer::value(to_json(result)));
  delete job;
  // Drops the reference file_dialog got when it created the dialog; a native dialog is not a
  // widget, so there is no widget destroy for it.
  g_object_unref(dialog);
}

// Where a dialog starts from its default path: a folder, or a folder and a
// file name. Links that loop and over-long names give no folder.
struct DialogStart {
  std::string folder;
  std::string name;
};

// If /home/me is a folder, "/home/me" gives that folder and no name, and "/home/me/a.txt" gives
// the folder plus "a.txt". If the parent does not exist, only the name is kept; a bare "a.txt"
// also gives only a name.
DialogStart dialog_start(const std::string& def) {
  DialogStart start;
  if (def.empty() || def.size() >= PATH_MAX) return start;
  std::filesystem::path p(def);
  std::error_code ec;
  // The error_code overload reports a failed lookup as "not a directory" instead of throwing.
  if (std::filesystem::is_directory(p, ec)) {
    start.folder = p.string();
    return start;
  }
  if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) start.folder = p.parent_path().string();
  start.name = p.filename().string();
  return start;
}

// The position of a label is the response id of its button, so the order must match the one in
// which message_box adds them.
struct MessageJob {
  Reply reply;
  std::vector<std::string> labels;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<MessageJob*>(data);
  std::string answer = "cancel";
  // With labels "Yes" and "No", response 1 answers "No". GTK's own responses are negative, such as
  // the one for closing the dialog, and answer "cancel".
  if (response >= 0 && static_cast<size_t>(response) < job->labels.size()) answer = job->labels[response];
  job->reply(Answer::value(to_json(answer)));
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Arguments are read before anything else, so a bad one throws while the caller still holds an
// unused reply. The reply is moved away only when the job is made; on_file_dialog then answers it.
void file_dialog(const common::Args& args, bool save, Reply& reply) {
  const bool multiple = !save && args.optional_boolean("multiple").value_or(false);
  const std::string title = args.optional_string("title").value_or(save ? "Save" : "Open");
  const auto filters = read_filters(args);
  const DialogStart start = dialog_start(args.optional_string("defaultPath").value_or(""));
  // A scripted answer replaces the dialog but comes after the argument checks, so bad arguments
  // fail the same way in both cases.
  if (auto scripted = scripted_answer(save ? "save" : "open")) {
    reply(Answer::value(to_json(*scripted)));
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
  // Only a save dialog can propose a file name; an open dialog uses just the folder part of the
  // default path.
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
  auto* job = new DialogJob{std::move(reply), save, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Returns at once; the choice arrives later through the "response" signal, so the main loop
  // keeps running.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_box(const common::Args& args, Reply& reply) {
  std::vector<std::string> labels = args.optional_strings("buttons");
  // A missing and an empty list both give one "OK" button, so the box can be dismissed by a
  // button.
  if (labels.empty()) labels.emplace_back("OK");
  const std::string kind = args.optional_string("kind").value_or("info");
  const std::string message = args.optional_string("message").value_or("");
  const std::string title = args.optional_string("title").value_or("");
  if (auto scripted = scripted_answer("message")) {
    // A scripted null stands for a dismissed box and becomes "cancel", matching what
    // on_message_response gives for a closed one.
    reply(Answer::value(scripted->is_null() ? json("cancel").dump() : to_json(*scripted)));
    return;
  }
  // Any unknown kind falls back to the info style.
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto& s = state();
  // The text goes through "%s" so that percent signs in it are shown as they are and not read as a
  // format.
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

}  // namespace host::gtk
