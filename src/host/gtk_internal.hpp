// Shared state of the GTK/WebKitGTK backend; not for use outside src/host.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>

#include "host/assets.hpp"
#include "host/host.hpp"

namespace host::gtk {

inline constexpr const char* kScheme = "quorvalin";
inline constexpr const char* kOrigin = "quorvalin://localhost/";

// Host-to-page messages, drained on the main loop in the order sent.
class QueueOutlet final : public Outlet, public std::enable_shared_from_this<QueueOutlet> {
 public:
  void emit(const std::string& event, const std::string& payload_json) override;
  void send(std::uint64_t channel, const std::string& message_json) override;
  void detach();  // the view is gone: drop everything from now on

 private:
  void push(std::string item);
  static gboolean drain(gpointer self);
  std::mutex mutex_;
  std::deque<std::string> queue_;
  bool scheduled_ = false;
  bool detached_ = false;
};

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
