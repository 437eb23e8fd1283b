// Process start-up: everything the page can reach is put in place before
// the window exists, then the platform layer's loop owns the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/host_actions.hpp"
#include "app/routes.hpp"
#include "app/run_events.hpp"
#include "app/state.hpp"
#include "host/config.hpp"
#include "host/host.hpp"

namespace app {

// Start-up cannot go on; the process ends with status 101.
struct StartupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
inline constexpr int kStartupFailureStatus = 101;

inline constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Runs `make` on a thread with an 8 MiB stack and joins it at once.
host::Context build_context(const std::function<host::Context()>& make);

using HostRun =
    std::function<int(int argc, char** argv, const host::Context&, const host::Options&, host::Callbacks)>;

struct Startup {
  std::function<void()> open_log;  // diag::init
  std::function<host::Context()> load_context;
  HostActions actions;
  Routes routes = program_routes();
  HostRun run_host;
};

// The managed states, the dispatcher and the run-event handler, for the
// life of the process.
struct Shell {
  Shell(std::optional<std::string> launch_file, const HostActions& actions, Routes routes)
      : state(std::move(launch_file)), dispatcher(state, actions, std::move(routes)), run_events(state, actions) {}
  State state;
  Dispatcher dispatcher;
  RunEvents run_events;
  host::Callbacks callbacks() { return run_events.callbacks_for(dispatcher.handler()); }
};

// Start-up in order, then the host's loop; returns the exit status.
int run(int argc, char** argv, Startup startup);

std::vector<std::string> arguments(int argc, char** argv);

}  // namespace app
