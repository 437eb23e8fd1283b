#include "midi_out/midi_out.hpp"

#include <pthread.h>

#include <thread>

namespace midi_out {

MidiOut MidiOut::start() {
  auto [tx, rx] = channel<Cmd>();
  std::thread thread([rx = std::move(rx)]() mutable { run_thread(std::move(rx)); });
  // Named from here, so that the name is in place once start() returns.
  pthread_setname_np(thread.native_handle(), "midi-out");
  thread.detach();
  return MidiOut(std::move(tx));
}

void MidiOut::send(Cmd cmd) {
  std::lock_guard lock(mutex_);
  tx_.send(std::move(cmd));
}

void run_thread(Receiver<Cmd> rx) {
  // No sink exists yet, so there is nothing to play to: every command is
  // dropped (a Select's reply end with it, which its waiter sees at once).
  while (rx.recv()) {
  }
}

}  // namespace midi_out
