/*
 * Links host events to the shared State and to the page, which is told of them through the outlet
 * once there is one. Losing the page changes how later exit requests are answered, until the page
 * is back.
 */
#include "app/run_events.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/launch.hpp"
#include "diag/log.hpp"
#include "guitar_in/input.hpp"

namespace app {

void RunEvents::emit(const std::string& event, const std::string& payload) {
  if (!outlet_) return;  // nothing to reach yet: the failed emit is dropped
  try {
    outlet_->emit(event, payload);
  } catch (const std::exception&) {
  }
}

void RunEvents::set_outlet(std::shared_ptr<host::Outlet> outlet) {
  outlet_ = std::move(outlet);
  if (!outlet_) return;
  // The callback holds its own reference to the outlet and not `this`, so it does not depend on
  // this object's lifetime. Setting a null outlet returns above and leaves an earlier callback in
  // place.
  midi_out::midi_on_lost(state_.midi, [outlet = outlet_](const std::string& name) {
    try {
      const auto payload = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      outlet->emit("midi-output-lost", payload);
    } catch (const std::exception&) {
    }
  });
}

bool RunEvents::exit_requested() {
  if (state_.allow_exit.load(std::memory_order_seq_cst)) return false;
  if (page_lost_ || (actions_.page_alive && !actions_.page_alive())) return false;
  emit("quit-requested", "null");
  return true;
}

void RunEvents::page_lost() {
  page_lost_ = true;
  guitar_in::stop(state_.guitar);
  midi_out::midi_panic(state_.midi);
}

void RunEvents::open_files(const std::vector<std::string>& urls) {
  std::optional<std::string> first;
  for (const auto& url : urls) {
    if (!url.empty() && url[0] == '/') {
      first = diag::utf8_lossy(url);
    } else {
      first = file_url_to_path(url);
    }
    if (first) break;
  }
  if (!first) return;
  // Stored before it is announced: if no outlet is set yet the event is dropped, but the
  // startup_file command can still fetch the path.
  state_.startup_file.replace(*first);
  // The strict dump is enough here, as both branches above yield text passed through utf8_lossy.
  emit("open-file", nlohmann::json(*first).dump());
}

// Most of these callbacks capture `this`, so this object must outlive the host's use of them.
host::Callbacks RunEvents::callbacks_for(host::CommandHandler command) {
  host::Callbacks c;
  c.command = std::move(command);
  c.exit_requested = [this] { return exit_requested(); };
  c.open_files = [this](const std::vector<std::string>& urls) { open_files(urls); };
  c.ready = [this](std::shared_ptr<host::Outlet> outlet) { set_outlet(std::move(outlet)); };
  c.page_lost = [this] { page_lost(); };
  c.page_back = [this] { page_back(); };
  c.log = [](const std::string& text) { diag::log("host", text); };
  return c;
}

}  // namespace app
