// The one handler of the program's own commands: picks the command by its
// exact name, reads its arguments in order and runs its body to the end on
// the calling (main) thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/host_actions.hpp"
#include "app/routes.hpp"
#include "app/state.hpp"
#include "common/args.hpp"
#include "host/host.hpp"

namespace app {

class Dispatcher {
 public:
  Dispatcher(State& state, HostActions actions, Routes routes);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  host::Answer serve(const std::string& name, const nlohmann::json& args, const std::shared_ptr<host::Outlet>& outlet);
  // The dispatcher as the platform layer's command handler; it must outlive it.
  host::CommandHandler handler();

 private:
  using Body = std::function<host::Answer(const common::Args&, const std::shared_ptr<host::Outlet>&)>;
  State& state_;
  HostActions actions_;
  Routes routes_;
  std::map<std::string, Body, std::less<>> commands_;
};

}  // namespace app
