// The platform layer: one window with a web view serving the asset table,
// the command bridge to the page, events and per-call channels. Everything
// the rest of the host needs of GTK/WebKitGTK goes through this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/config.hpp"

namespace host {

// A command's answer: JSON text on success, a plain error text on failure.
struct Answer {
  bool ok = true;
  std::string text;  // JSON when ok, the error message otherwise
  static Answer value(std::string json) { return {true, std::move(json)}; }
  static Answer null() { return {true, "null"}; }
  static Answer error(std::string message) { return {false, std::move(message)}; }
};

// Answers one command exactly once, on the main thread. Move-only.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(Answer)> fn) : fn_(std::move(fn)) {}
  Reply(Reply&&) = default;
  Reply& operator=(Reply&&) = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (fn_) fn_(Answer::error("The command ended without an answer"));
  }
  void operator()(Answer a) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(std::move(a));
  }

 private:
  std::function<void(Answer)> fn_;
};

// Thread-safe outlet of host-to-page messages. Messages of one outlet reach
// the page in the order they were sent, delivered through the GTK main loop.
class Outlet {
 public:
  virtual ~Outlet() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual void send(std::uint64_t channel, const std::string& message_json) = 0;
};

// One per-call channel, as passed by the page in an argument {"__channel": id}.
struct Channel {
  std::shared_ptr<Outlet> outlet;
  std::uint64_t id = 0;
  void send(const std::string& message_json) const {
    if (outlet) outlet->send(id, message_json);
  }
};

// Reads a channel argument; none when the value is not {"__channel": <id>}.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value);

// The program's own commands (everything not named "plugin:...").
using CommandHandler = std::function<void(const std::string& name, const nlohmann::json& args,
                                          std::shared_ptr<Outlet> outlet, Reply reply)>;

struct Callbacks {
  CommandHandler command;
  // An exit request without a code (window manager close of the last window,
  // session end, SIGTERM/SIGINT). Return true to veto it.
  std::function<bool()> exit_requested;
  // Files handed over by the system while running (a second launch).
  std::function<void(const std::vector<std::string>& paths)> open_files;
  // Called once the main loop runs and the outlet exists.
  std::function<void(std::shared_ptr<Outlet>)> ready;
  // The window's web process has ended; the page does not answer until
  // page_back.
  std::function<void()> page_lost;
  // The page loaded again after page_lost has come up and answers again.
  std::function<void()> page_back;
  // A line for the diagnostic log from the platform layer.
  std::function<void(const std::string& text)> log;
};

struct Options {
  bool automation = false;  // test-only: let WebKitWebDriver drive the window
  bool unique = true;       // forward a second launch to the running program
  // The launch file, forwarded to the running program when this launch is
  // a second one (then run returns at once with status 0).
  std::optional<std::string> launch_file;
};

// Builds the window from the context and runs the GTK main loop until exit.
// Returns the process exit status.
int run(int argc, char** argv, const Context& context, const Options& options, Callbacks callbacks);

// Ends the main loop with the given status; callable from the main thread.
void exit(int status);

// Prints the page through the system's print dialog (or the test-only print
// file); `done` gets the error text of a failed print, none on success.
void print_page(std::function<void(std::optional<std::string> error)> done);

// True while the window and its page can still answer (the web process runs).
bool page_alive();

}  // namespace host
