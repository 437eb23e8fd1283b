// What the shell needs of the platform layer beyond host.hpp, as a table
// that the platform layer fills in; the shell builds and tests without GTK.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

struct HostActions {
  // Ends the main loop with the status (host::exit). When unset the
  // process ends at once with the status.
  std::function<void(int status)> exit;
  // Hands the native print of the calling window's page to the web view;
  // none when handed over, else the framework's description of the fault.
  std::function<std::optional<std::string>()> print_page;
  // Whether the window exists and its page can still answer (the web
  // process is alive). When it says no, exit requests are not vetoed.
  std::function<bool()> page_alive;
};

}  // namespace app
