#include "midi_out/midi_out.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

bool note_off(const Bytes& b) {
  return b.size() >= 3 && ((b[0] & 0xF0) == 0x80 || ((b[0] & 0xF0) == 0x90 && b[2] == 0));
}
bool note_on(const Bytes& b) { return b.size() >= 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0; }
// channel and key
std::size_t note_of(const Bytes& b) { return (std::size_t(b[0] & 0x0F) << 7) | (b[1] & 0x7F); }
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
  const auto ahead = sink_ ? sink_->ahead() : Clock::duration::zero();
  while (!queue_.empty()) {
    const Entry& first = queue_.front();
    if (first.due > now + ahead) return std::max(Clock::duration::zero(), first.due - ahead - env_.now());
    std::pop_heap(queue_.begin(), queue_.end(), Later{});
    Entry entry = std::move(queue_.back());
    queue_.pop_back();
    if (sink_) {
      sink_->send_at(entry.due, entry.bytes);
      count(entry.bytes);
      if (note_on(entry.bytes)) keep_sent(entry.due, note_of(entry.bytes));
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
    if (send->from) replace(*send);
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

void Scheduler::keep_sent(Clock::time_point due, std::size_t note) {
  sent_.emplace_back(due, note);
  while (!sent_.empty() && (sent_.size() > kSentKept || sent_.front().first < due - kSentFor)) sent_.pop_front();
}

void Scheduler::count(const Bytes& b) {
  if (note_on(b)) {
    ++sounding_[note_of(b)];
  } else if (note_off(b)) {
    auto& n = sounding_[note_of(b)];
    if (n > 0) --n;
  } else if (b.size() >= 2 && (b[0] & 0xF0) == 0xB0 && (b[1] == 123 || b[1] == 120)) {
    std::fill_n(sounding_.begin() + std::ptrdiff_t(b[0] & 0x0F) * 128, 128, 0);
  }
}

// The queued messages due from `from` on make way for the list, which the
// page made anew from the same place in the song. A note-off dropped whose
// note sounds then (sent, or queued before `from`) stays, unless the list
// ends that note itself: no note hangs. A list that comes after `from` finds
// the old messages up to now sent: its own note-ons due before now would
// sound a second time, and go no more, as many of each note as were sent
// there; one the old list had not sent (moved from after now to before it)
// goes at once. What a sink was handed ahead counts as sent.
void Scheduler::replace(Send& send) {
  const auto from = *send.from;
  const auto now = env_.now() + (sink_ ? sink_->ahead() : Clock::duration::zero());
  std::vector<std::size_t> ended;
  for (const auto& [due, bytes] : send.messages)
    if (due >= from && note_off(bytes)) ended.push_back(note_of(bytes));
  std::sort(ended.begin(), ended.end());
  std::sort_heap(queue_.begin(), queue_.end(), Later{});  // latest first
  std::vector<Entry> kept;
  kept.reserve(queue_.size());
  std::vector<std::uint16_t> open = sounding_;
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    Entry& e = *it;
    const bool on = note_on(e.bytes), off = note_off(e.bytes);
    std::uint16_t* n = on || off ? &open[note_of(e.bytes)] : nullptr;
    if (e.due < from) {
      if (on) ++*n;
      if (off && *n > 0) --*n;
    } else if (!off || *n == 0 || std::binary_search(ended.begin(), ended.end(), note_of(e.bytes))) {
      continue;
    } else {
      --*n;
    }
    kept.push_back(std::move(e));
  }
  queue_ = std::move(kept);
  std::make_heap(queue_.begin(), queue_.end(), Later{});
  if (now <= from) return;
  std::vector<std::uint16_t> sent(sounding_.size());
  for (const auto& [due, note] : sent_)
    if (due >= from && due < now) ++sent[note];
  std::erase_if(send.messages, [&](const auto& m) {
    if (m.first < from || m.first >= now || !note_on(m.second)) return false;
    auto& n = sent[note_of(m.second)];
    if (n == 0) return false;
    --n;
    return true;
  });
}

void Scheduler::select(Select& cmd) {
  queue_.clear();
  sent_.clear();
  std::fill(sounding_.begin(), sounding_.end(), 0);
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
  sent_.clear();
  std::fill(sounding_.begin(), sounding_.end(), 0);
  if (!sink_) return;
  sink_->drop_ahead();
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

namespace {
// A message falls due to the millisecond, which a busy machine's other
// threads keep this one from: where the system allows it, the thread waits
// for its messages in the real-time class, and it only ever waits or sends.
std::string raise_priority() {
  sched_param param{};
  param.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 10);
  const int status = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  return status == 0 ? "real-time" : std::string("ordinary (") + std::strerror(status) + ")";
}
}  // namespace

void run_thread(common::Receiver<Cmd> rx, Environment env) {
  const std::string priority = raise_priority();
  if (env.log) env.log("thread priority: " + priority);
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

void midi_send(MidiOut& midi, TimedList events, Clock::time_point now, std::optional<double> from) {
  Send send;
  if (from) send.from = now + delay_of(*from);
  send.messages.reserve(events.size());
  for (auto& [delay, bytes] : events) send.messages.emplace_back(now + delay_of(delay), std::move(bytes));
  midi.send(std::move(send));
}

Clock::time_point PageClock::place(std::optional<double> at, Clock::time_point now,
                                   std::chrono::system_clock::time_point wall) {
  if (!at || !std::isfinite(*at)) return now;
  const auto ms_of = [](auto t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); };
  const double age = ms_of(wall) - *at;
  // a little ahead is the two clocks' reading apart; more is a clock set elsewhere
  const bool wall_holds = age >= -kWallSkewMs && age <= double(kMaxTransit.count());
  const double offset = ms_of(now) - *at;
  std::lock_guard lock(mutex_);
  while (!least_.empty() && least_.front().first < now - kWindow) least_.pop_front();
  // A stamp the wall clock cannot account for says nothing of the clocks'
  // offset, but the quick lists of the last seconds still place it: a list
  // held up in a busy host, counted from its arrival, sounded after the notes
  // of lists sent after it.
  if (!wall_holds) return least_.empty() ? now : now - delay_of(offset - least_.front().second);
  while (!least_.empty() && least_.back().second >= offset) least_.pop_back();
  least_.emplace_back(now, offset);
  return now - delay_of(std::max(offset - least_.front().second, age - kStepMs));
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
