// Shared state of the GTK/WebKitGTK backend; not for use outside src/host.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>


#include "host/assets.hpp"
#include "host/host.hpp"
#include "host/outlet.hpp"
#include "host/reload_guard.hpp"

namespace host::gtk {

inline constexpr const char* kScheme = "quorvalin";
inline constexpr const char* kOrigin = "quorvalin://localhost/";

struct State {
  const Context* context = nullptr;
  Options options;
  Callbacks callbacks;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::shared_ptr<QueueOutlet> outlet;
  BaseDirs dirs;
  int exit_status = 0;
  bool web_process_gone = false;
  bool reloading = false;    // the page is loading again after its process ended
  ReloadGuard reload_guard;
  std::string start_uri;
  bool closing = false;      // the window is being destroyed for real
};

State& state();

// Wiring done by the other backend files.
void install_scheme(WebKitWebContext* ctx);
void install_bridge(WebKitUserContentManager* ucm);
void install_drops(WebKitWebView* view);
void dispatch_builtin(const std::string& name, const nlohmann::json& args, Reply reply);
void quit_now(int status);

}  // namespace host::gtk
