// Process entry: start-up in order, then the window's main loop.
#include "app/startup.hpp"
#include "diag/log.hpp"
#include "host/host.hpp"

// Wires the log, context, print and window functions into one startup object, then hands it to
// app::run, whose result is the process's exit code.
int main(int argc, char** argv) {
  app::Startup startup;
  startup.open_log = diag::init;
  startup.load_context = host::load_context;
  startup.actions.exit = host::exit;
  startup.actions.page_alive = host::page_alive;
  startup.actions.print_page = []() -> std::optional<std::string> {
    if (!host::page_alive()) return std::string("the window is gone");
    host::print_page([](std::optional<std::string> error) {
      if (error) diag::log("app", "print failed: " + *error);
    });
    // None means only that the page was alive and printing was requested; an error given to the
    // callback reaches the log, not the caller.
    return std::nullopt;
  };
  startup.run_host = [](int c, char** v, const host::Context& context, const host::Options& options,
                        host::Callbacks callbacks) { return host::run(c, v, context, options, std::move(callbacks)); };
  return app::run(argc, argv, std::move(startup));
}
