// The managed states that every command and event handler reaches. They
// are made once at start-up, in this order, and live as long as the process.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "guitar_in/running.hpp"
#include "midi_out/midi_out.hpp"

namespace app {

// The score file still waiting to be opened by the page.
class StartupFile {
 public:
  explicit StartupFile(std::optional<std::string> path) : path_(std::move(path)) {}
  // Takes the pending path, leaving none.
  std::optional<std::string> take();
  // A newer hand-over replaces whatever was waiting.
  void replace(std::string path);

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

// Set once by quit_app; from then on exit requests pass.
using AllowExit = std::atomic<bool>;

struct State {
  explicit State(std::optional<std::string> launch_file) : startup_file(std::move(launch_file)) {}
  StartupFile startup_file;
  AllowExit allow_exit{false};
  midi_out::MidiOut midi = midi_out::MidiOut::start();  // starts "midi-out"
  guitar_in::GuitarIn guitar;
};

}  // namespace app
