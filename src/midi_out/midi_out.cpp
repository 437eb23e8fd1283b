#include "midi_out/midi_out.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "diag/log.hpp"
#include "midi_out/dls.hpp"
#include "midi_out/ports.hpp"

namespace midi_out {
namespace {

// std heap functions keep the greatest on top: "greater" puts the earliest
// due instant, then the lowest sequence number, there.
struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
  }
};

}  // namespace

Environment system_environment() {
  Environment env;
  env.now = [] { return Clock::now(); };
  env.open_system = [] { return dls::DlsSynth::open(); };
  env.open_port = [](const std::string& name) { return open_port(name); };
  env.log = [](const std::string& text) { diag::log("midi", text); };
  return env;
}

Scheduler::Scheduler(Environment env) : env_(std::move(env)) {}

Clock::duration Scheduler::pump() {
  drop_lost();
  const auto now = env_.now();
  while (!queue_.empty()) {
    const Entry& first = queue_.front();
    if (first.due > now) return std::max(Clock::duration::zero(), first.due - env_.now());
    std::pop_heap(queue_.begin(), queue_.end(), Later{});
    Entry entry = std::move(queue_.back());
    queue_.pop_back();
    if (sink_) {
      sink_->send(entry.bytes);
      last_busy_ = now;
    }
  }
  if (!sink_ || resting_) return kIdleWait;
  if (now - last_busy_ < kRestAfter) return last_busy_ + kRestAfter - now;
  if (sink_->rest()) {
    resting_ = true;
    return kIdleWait;
  }
  last_busy_ = now;  // still sounding: asked again later
  return kRestAfter;
}

void Scheduler::busy() {
  last_busy_ = env_.now();
  if (sink_ && resting_) {
    resting_ = false;
    sink_->wake();
  }
}

void Scheduler::handle(Cmd cmd) {
  drop_lost();
  if (auto* on_lost = std::get_if<OnLost>(&cmd)) {
    tell_lost_ = std::move(on_lost->tell);
  } else if (auto* select = std::get_if<Select>(&cmd)) {
    this->select(*select);
  } else if (auto* send = std::get_if<Send>(&cmd)) {
    if (!send->messages.empty()) busy();
    queue_.reserve(queue_.size() + send->messages.size());
    for (auto& [due, bytes] : send->messages) {
      queue_.push_back(Entry{due, ++seq_, std::move(bytes)});
      std::push_heap(queue_.begin(), queue_.end(), Later{});
    }
  } else {
    panic();
  }
}

void Scheduler::select(Select& cmd) {
  queue_.clear();
  sink_.reset();  // the old output is closed before the new one opens
  Opened opened;
  try {
    if (cmd.name == "builtin" || cmd.name.empty()) {
    } else if (cmd.name == "system") {
      opened = env_.open_system();
    } else {
      opened = env_.open_port(cmd.name);
    }
  } catch (const std::exception& e) {
    // A library that throws must not end the thread, and with it all output.
    opened = {nullptr, std::string(e.what())};
  }
  if (opened.error) opened.sink.reset();
  env_.log("select '" + cmd.name + "': " + (opened.error ? *opened.error : std::string("ok")));
  sink_ = std::move(opened.sink);
  resting_ = false;
  last_busy_ = env_.now();
  name_ = sink_ ? cmd.name : std::string();
  // A waiter that gave up has dropped its end; the answer goes nowhere.
  cmd.reply.set_value(opened.error);
}

// Playing on into an output that is gone would be silence: the sink is
// dropped at once, and whoever listens hears its name.
void Scheduler::drop_lost() {
  if (!sink_ || !sink_->lost()) return;
  sink_.reset();
  queue_.clear();
  env_.log("output '" + name_ + "' is gone");
  const std::string name = std::exchange(name_, std::string());
  if (tell_lost_) tell_lost_(name);
}

void Scheduler::panic() {
  queue_.clear();
  if (!sink_) return;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const std::uint8_t status = 0xB0 + channel;
    const std::uint8_t notes_off[3] = {status, 123, 0};
    const std::uint8_t sound_off[3] = {status, 120, 0};
    sink_->send(notes_off);
    sink_->send(sound_off);
  }
}

MidiOut MidiOut::start() { return start(system_environment()); }

MidiOut MidiOut::start(Environment env) {
  auto [tx, rx] = common::channel<Cmd>();
  std::thread thread([rx = std::move(rx), env = std::move(env)]() mutable { run_thread(std::move(rx), std::move(env)); });
  // Named from here, so that it bears its name as soon as start returns.
  pthread_setname_np(thread.native_handle(), "midi-out");
  thread.detach();
  return MidiOut(std::move(tx));
}

void MidiOut::send(Cmd cmd) {
  std::lock_guard lock(mutex_);
  tx_.send(std::move(cmd));
}

void run_thread(common::Receiver<Cmd> rx, Environment env) {
  Scheduler scheduler(std::move(env));
  for (;;) {
    const auto limit = scheduler.pump();
    std::optional<Cmd> cmd;
    const auto status = rx.recv_for(limit, cmd);
    if (status == common::RecvStatus::timeout) continue;
    if (status == common::RecvStatus::closed) break;
    scheduler.handle(std::move(*cmd));
  }
}

Clock::duration delay_of(double ms) {
  if (!(ms > 0)) return Clock::duration::zero();  // NaN too
  ms = std::min(ms, kMaxDelayMs);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

void midi_send(MidiOut& midi, TimedList events, Clock::time_point now) {
  Send send;
  send.messages.reserve(events.size());
  for (auto& [delay, bytes] : events) send.messages.emplace_back(now + delay_of(delay), std::move(bytes));
  midi.send(std::move(send));
}

Clock::time_point sent_instant(std::optional<double> at, Clock::time_point now,
                               std::chrono::system_clock::time_point wall) {
  if (!at || !std::isfinite(*at)) return now;
  const double wall_ms = std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
  const double age = wall_ms - *at;
  // a little ahead is the two clocks' reading apart; more is a clock set elsewhere
  if (!(age >= -kWallSkewMs) || age > double(kMaxTransit.count())) return now;
  return now - delay_of(age);
}

void midi_panic(MidiOut& midi) { midi.send(Panic{}); }

void midi_on_lost(MidiOut& midi, std::function<void(const std::string& name)> tell) {
  midi.send(OnLost{std::move(tell)});
}

SelectResult midi_select(MidiOut& midi, std::string name, std::chrono::milliseconds wait) {
  std::promise<SelectResult> reply;
  auto answer = reply.get_future();
  midi.send(Select{std::move(name), std::move(reply)});
  if (answer.wait_for(wait) != std::future_status::ready) return std::string(kTimedOut);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::string(kThreadGone);  // the thread dropped the reply end
  }
}

}  // namespace midi_out
