// The GTK application: one window "main" holding the web view, exit requests,
// files handed over by the system, printing and the automation hook.
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/gtk_internal.hpp"

namespace host {
namespace gtk {

State& state() {
  static State s;
  return s;
}

void quit_now(int status) {
  auto& s = state();
  s.exit_status = status;
  s.closing = true;
  if (s.outlet) s.outlet->detach();
  if (s.window) {
    GtkWindow* w = std::exchange(s.window, nullptr);
    s.view = nullptr;
    gtk_widget_destroy(GTK_WIDGET(w));
  }
  if (s.app) g_application_quit(G_APPLICATION(s.app));
}

namespace {

// The window draws in software, yet on X11 GDK's GL probe at display open and
// the web view's EGL display each load Mesa's llvmpipe into this process:
// 13-17 MB, and its set-up before the web process is launched. The web
// process aborts without an EGL display of its own, so the EGL vendors are
// hidden only until the view exists; GDK's probe stays off until the first
// load has launched the web process, which then skips it too. Both settings
// are read once, so programs started later get the user's own.
struct HiddenVariable {
  const char* name;
  std::optional<std::string> before;
  void set(const char* value) {
    if (const char* v = std::getenv(name)) before = v;
    setenv(name, value, 1);
  }
  void restore() {
    if (before) setenv(name, before->c_str(), 1);
    else unsetenv(name);
  }
};
HiddenVariable gdk_gl{"GDK_GL", std::nullopt};
HiddenVariable egl_vendors{"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt};
bool gl_hidden = false;

void hide_gl() {
  if (std::getenv("WAYLAND_DISPLAY")) return;
  gdk_gl.set("disable");
  egl_vendors.set("/nonexistent/egl-vendor.json");
  gl_hidden = true;
}

void unhide_egl() {
  if (gl_hidden) egl_vendors.restore();
}

void unhide_gl() {
  if (!std::exchange(gl_hidden, false)) return;
  gdk_gl.restore();
}

std::filesystem::path xdg(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / fallback;
}

// The web process's extension: lib/quorvalin beside the executable in the
// build tree, <prefix>/lib/quorvalin when installed.
std::filesystem::path web_extension_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  auto dir = exe.parent_path() / "lib" / "quorvalin";
  if (std::filesystem::exists(dir, ec)) return dir;
  return exe.parent_path().parent_path() / "lib" / "quorvalin";
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer) {
  auto dir = web_extension_dir();
  if (!dir.empty()) webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

BaseDirs base_dirs(const Context& c) {
  BaseDirs d;
  const std::string& id = c.identity.identifier;
  d.dirs["APPCONFIG"] = xdg("XDG_CONFIG_HOME", ".config") / id;
  d.dirs["APPDATA"] = xdg("XDG_DATA_HOME", ".local/share") / id;
  d.dirs["APPLOCALDATA"] = xdg("XDG_DATA_HOME", ".local/share") / id;
  d.dirs["APPCACHE"] = xdg("XDG_CACHE_HOME", ".cache") / id;
  d.dirs["APPLOG"] = xdg("XDG_STATE_HOME", ".local/state") / id / "logs";
  // Installed: <prefix>/bin/quorvalin with <prefix>/share/quorvalin; in the
  // build tree the resources sit in build/share/quorvalin as well.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  d.dirs["RESOURCE"] = (ec ? std::filesystem::path(".") : exe.parent_path()) / "share" / "quorvalin";
  if (!ec && !std::filesystem::exists(d.dirs["RESOURCE"])) {
    d.dirs["RESOURCE"] = exe.parent_path().parent_path() / "share" / "quorvalin";
  }
  return d;
}

// An exit request without a code: the app's handler may veto it.
void request_exit() {
  auto& s = state();
  if (s.closing) return;
  if (!page_alive() || !s.callbacks.exit_requested || !s.callbacks.exit_requested()) quit_now(0);
}

gboolean on_signal(gpointer) {
  request_exit();
  return G_SOURCE_CONTINUE;
}

void on_close_asked(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    // The page cannot answer: never keep a windowless or deaf process alive.
    g_clear_error(&error);
    quit_now(0);
    return;
  }
  const bool handled = jsc_value_to_boolean(value);
  g_object_unref(value);
  if (!handled) request_exit();
}

// The close button runs the page's close flow; the page answers whether it
// took the request over.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  auto& s = state();
  if (s.closing) return FALSE;
  if (!page_alive()) {
    quit_now(0);
    return TRUE;
  }
  static const char* ask =
      "(() => { const h = window.__QUORVALIN__; if (!h || !h.__hasListener('close-requested')) return false;"
      " h.__deliver([[0, {event: 'close-requested', payload: null}]]); return true; })()";
  webkit_web_view_evaluate_javascript(s.view, ask, -1, nullptr, nullptr, nullptr, on_close_asked, nullptr);
  return TRUE;
}

// Loads the start page; the web process it launches skips GDK's GL probe.
void load_start_page() {
  auto& s = state();
  if (!gl_hidden && !std::getenv("WAYLAND_DISPLAY")) {
    gdk_gl.set("disable");
    gl_hidden = true;
  }
  webkit_web_view_load_uri(s.view, s.start_uri.c_str());
  unhide_gl();
}

gboolean reload_page(gpointer) {
  auto& s = state();
  if (s.closing || !s.view || !s.web_process_gone) return G_SOURCE_REMOVE;
  s.reloading = true;
  load_start_page();
  return G_SOURCE_REMOVE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
    default: return "it was ended";
  }
}

// A dead page leaves a blank window that cannot save: load the page again,
// and it offers to restore what it autosaved. Not while closing, and not for
// a page that takes its process down each time it starts.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  auto& s = state();
  s.web_process_gone = true;
  s.reloading = false;
  const std::string why = termination_text(reason);
  if (s.callbacks.log) s.callbacks.log("The page's web process ended: " + why);
  if (s.callbacks.page_lost) s.callbacks.page_lost();
  if (s.closing || !s.view) return;
  if (!s.reload_guard.ended(ReloadGuard::Clock::now())) {
    if (s.callbacks.log) s.callbacks.log("The page's web process ended too often within a minute: the page is not loaded again");
    return;
  }
  if (s.callbacks.log) s.callbacks.log("Loading the page again");
  g_idle_add(reload_page, nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  auto& s = state();
  if (event != WEBKIT_LOAD_FINISHED || !std::exchange(s.reloading, false) || s.closing) return;
  s.web_process_gone = false;
  if (s.callbacks.log) s.callbacks.log("The page is loaded again");
  if (s.callbacks.page_back) s.callbacks.page_back();
}

// A failed load is no page to ask.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
  auto& s = state();
  if (std::exchange(s.reloading, false) && s.callbacks.log) {
    s.callbacks.log(std::string("Loading the page again failed: ") + (error ? error->message : uri ? uri : ""));
  }
  return FALSE;
}

// Nothing navigates off the app's own scheme; links open in the browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  const bool own = uri && g_str_has_prefix(uri, kOrigin);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return state().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  const auto& id = state().context->identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, id.product.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(id.version.major),
                                      static_cast<guint64>(id.version.minor), static_cast<guint64>(id.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

void on_view_close(WebKitWebView*, gpointer) { quit_now(0); }

// The window's title follows the page's: the file name and its modified mark.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  auto& s = state();
  const char* title = webkit_web_view_get_title(view);
  if (s.window && title && *title) gtk_window_set_title(s.window, title);
}

void build_window() {
  auto& s = state();
  const Context& c = *s.context;

  auto data_dir = s.dirs.dirs["APPLOCALDATA"] / "webdata";
  auto cache_dir = s.dirs.dirs["APPCACHE"] / "webcache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  install_scheme(s.web_context);
  g_signal_connect(s.web_context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), nullptr);
  // One page from the built-in table: nothing to keep decoded for other pages.
  webkit_web_context_set_cache_model(s.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (s.options.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_bridge(ucm);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "media-playback-requires-user-gesture", FALSE, "enable-developer-extras",
      s.options.automation ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-webaudio", TRUE, "enable-page-cache", FALSE,
      // software drawing: a GL compositor (llvmpipe without a GPU) costs the host
      // and the web process tens of MB each and is slower to start
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  // The default policy lets only silent media start without a gesture, which
  // keeps the player's audio context suspended until a click.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context, "settings", settings,
                                        "user-content-manager", ucm, "website-policies", policies,
                                        "is-controlled-by-automation", s.options.automation ? TRUE : FALSE, nullptr));
  unhide_egl();
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(ucm);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(s.view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(s.view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(s.view, "notify::title", G_CALLBACK(on_title), nullptr);
  install_drops(s.view);

  s.window = GTK_WINDOW(gtk_application_window_new(s.app));
  gtk_window_set_title(s.window, c.window.title.c_str());
  gtk_window_set_default_size(s.window, c.window.width, c.window.height);
  GdkGeometry hints{};
  hints.min_width = c.window.min_width;
  hints.min_height = c.window.min_height;
  gtk_window_set_geometry_hints(s.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(s.window, c.window.resizable);
  gtk_widget_set_name(GTK_WIDGET(s.window), c.window.label.c_str());
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));

  s.start_uri = std::string(kOrigin) + c.window.url;
  load_start_page();
  gtk_widget_show_all(GTK_WIDGET(s.window));
  gtk_window_present(s.window);
}

void on_activate(GApplication*, gpointer) {
  auto& s = state();
  if (s.window) {
    gtk_window_present(s.window);
    return;
  }
  build_window();
  if (s.callbacks.ready) s.callbacks.ready(s.outlet);
}

void on_open(GApplication* app, GFile** files, gint n, const gchar*, gpointer) {
  auto& s = state();
  std::vector<std::string> paths;
  for (gint i = 0; i < n; ++i) {
    if (gchar* p = g_file_get_path(files[i])) {
      paths.emplace_back(p);
      g_free(p);
    }
  }
  if (!s.window) on_activate(app, nullptr);
  else gtk_window_present(s.window);
  if (!paths.empty() && s.callbacks.open_files) s.callbacks.open_files(paths);
}

void on_query_end(GtkApplication*, gpointer) { request_exit(); }

}  // namespace
}  // namespace gtk

int run(int argc, char** argv, const Context& context, const Options& options, Callbacks callbacks) {
  auto& s = gtk::state();
  s.context = &context;
  s.options = options;
  s.callbacks = std::move(callbacks);
  s.dirs = gtk::base_dirs(context);
  s.outlet = std::make_shared<QueueOutlet>([](const std::string& script) {
    if (auto* view = gtk::state().view) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });

  gtk::hide_gl();
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  if (options.automation || !options.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  s.app = gtk_application_new(context.identity.identifier.c_str(), flags);
  g_object_set(s.app, "register-session", TRUE, nullptr);
  g_signal_connect(s.app, "activate", G_CALLBACK(gtk::on_activate), nullptr);
  g_signal_connect(s.app, "open", G_CALLBACK(gtk::on_open), nullptr);
  g_signal_connect(s.app, "query-end", G_CALLBACK(gtk::on_query_end), nullptr);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
    // The session bus did not answer: run on without uniqueness rather than
    // let the main loop's own registration fail the start.
    g_clear_error(&error);
    g_application_set_flags(G_APPLICATION(s.app), static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE));
    g_application_register(G_APPLICATION(s.app), nullptr, nullptr);
  }
  if (g_application_get_is_remote(G_APPLICATION(s.app))) {
    // A second launch: hand the file over to the running program and leave.
    if (options.launch_file) {
      GFile* f = g_file_new_for_path(options.launch_file->c_str());
      g_application_open(G_APPLICATION(s.app), &f, 1, "");
      g_object_unref(f);
    } else {
      g_application_activate(G_APPLICATION(s.app));
    }
    // the call only queues the message: leaving before it is written loses it
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(s.app);
    return 0;
  }
  g_unix_signal_add(SIGTERM, gtk::on_signal, nullptr);
  g_unix_signal_add(SIGINT, gtk::on_signal, nullptr);
  char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("quorvalin"), nullptr};
  int status = g_application_run(G_APPLICATION(s.app), 1, args);
  g_object_unref(s.app);
  s.app = nullptr;
  return status != 0 ? status : s.exit_status;
}

void exit(int status) { gtk::quit_now(status); }

bool page_alive() {
  const auto& s = gtk::state();
  return s.view != nullptr && !s.web_process_gone && !s.closing;
}

}  // namespace host
