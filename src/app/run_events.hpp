// The host's side of exit requests and of files handed over by the system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/host_actions.hpp"
#include "app/state.hpp"
#include "host/host.hpp"

namespace app {

class RunEvents {
 public:
  RunEvents(State& state, HostActions actions) : state_(state), actions_(std::move(actions)) {}

  // The outlet to the page, once the main loop runs (host::Callbacks::ready).
  // From then on an output that goes away by itself is announced with
  // "midi-output-lost" and its name.
  void set_outlet(std::shared_ptr<host::Outlet> outlet);

  // An exit request without a code. Returns true to veto it: while exiting
  // is not allowed the page is asked with "quit-requested" instead. Without
  // a window or a page able to answer there is nobody to ask, so the
  // request passes rather than leave a windowless process behind.
  bool exit_requested();

  // The platform layer's word that the window is gone or its web process
  // has ended; exit requests pass from then on. The guitar input and the
  // MIDI output queued by that page stop: a page loaded again knows nothing
  // of them, and a note held on would ring for good.
  void page_lost();
  // The page has loaded again and answers: exit requests ask it again.
  void page_back() { page_lost_ = false; }

  // Files the system asks the program to open, as file URLs (absolute paths
  // are taken as they are): the first local one replaces the pending launch
  // file and is announced with "open-file"; the rest are dropped.
  void open_files(const std::vector<std::string>& urls);

  host::Callbacks callbacks_for(host::CommandHandler command);

 private:
  void emit(const std::string& event, const std::string& payload);

  State& state_;
  HostActions actions_;
  std::shared_ptr<host::Outlet> outlet_;
  bool page_lost_ = false;
};

}  // namespace app
