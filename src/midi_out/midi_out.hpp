// The managed state of the MIDI output: the sending end of the "midi-out"
// thread's command channel. The thread lives as long as the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "midi_out/channel.hpp"

namespace midi_out {

// Success (none) or the error text of opening an output.
using SelectResult = std::optional<std::string>;

struct Select {
  std::string name;
  std::promise<SelectResult> reply;
};
struct Send {
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::vector<std::uint8_t>>> messages;
};
struct Panic {};
using Cmd = std::variant<Select, Send, Panic>;

class MidiOut {
 public:
  // Starts the "midi-out" thread; throws std::system_error when it cannot.
  static MidiOut start();

  // Posts one command; dropped without a word when the thread is gone.
  void send(Cmd cmd);

  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

 private:
  explicit MidiOut(Sender<Cmd> tx) : tx_(std::move(tx)) {}
  std::mutex mutex_;
  Sender<Cmd> tx_;
};

// Body of the "midi-out" thread: serves commands until the channel closes.
void run_thread(Receiver<Cmd> rx);

}  // namespace midi_out
