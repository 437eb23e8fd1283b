// The managed state of the MIDI output: the sending end of the "midi-out"
// thread's command channel. The thread lives as long as the process, owns
// at most one sink and a queue of timed messages, and hands each message to
// the sink when it falls due.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.hpp"

namespace midi_out {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Success (none) or the error text of opening an output.
using SelectResult = std::optional<std::string>;

struct Select {
  std::string name;
  std::promise<SelectResult> reply;
};
struct Send {
  std::vector<std::pair<Clock::time_point, Bytes>> messages;
  // Replaces what is queued from this instant on (a mute or a new speed
  // while the song is queued ahead): see Scheduler::replace.
  std::optional<Clock::time_point> from;
};
struct Panic {};
// Who is told, on the thread, the name of an output that went away by itself.
struct OnLost {
  std::function<void(const std::string& name)> tell;
};
using Cmd = std::variant<Select, Send, Panic, OnLost>;

// A consumer of MIDI messages; it reports no failure to the thread.
// Destroying it closes what it holds.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void send(std::span<const std::uint8_t> message) = 0;
  // An output that places each message at its own instant (a JACK port
  // writes it at its frame within the period) is handed messages this long
  // before they fall due, with their due instants: the thread's own wake-up
  // and the period then no longer make them late.
  virtual Clock::duration ahead() const { return Clock::duration::zero(); }
  virtual void send_at(Clock::time_point /*due*/, std::span<const std::uint8_t> message) { send(message); }
  // What was handed ahead and is not yet placed never sounds (a panic).
  virtual void drop_ahead() {}
  // An output that costs while it runs (a synthesiser's audio driver) stops
  // when nothing was queued or due for a while: rest() answers false while it
  // still sounds; wake() comes when messages are queued, ahead of their due
  // instants, and before any of them is sent.
  virtual bool rest() { return true; }
  virtual void wake() {}
  // True once what it sends to has gone away for good (a JACK server that
  // shut down); destroying it then leaves the dead end alone.
  virtual bool lost() const { return false; }
};

// A sink, or the error text of making one.
struct Opened {
  std::unique_ptr<Sink> sink;
  std::optional<std::string> error;
};

// What the thread reaches outside itself; tests bring their own.
struct Environment {
  std::function<Clock::time_point()> now;
  std::function<Opened()> open_system;
  std::function<Opened(const std::string& name)> open_port;
  std::function<void(const std::string& text)> log;  // lines under "midi"
};
// The monotonic clock, the system synthesiser, MIDI ports, the diagnostic log.
Environment system_environment();

// The thread's state: the sink and the queue, ordered by due instant and
// then by arrival.
class Scheduler {
 public:
  explicit Scheduler(Environment env);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Hands every due message to the sink; returns how long the thread may
  // wait for the next command.
  Clock::duration pump();
  void handle(Cmd cmd);

  std::size_t pending() const { return queue_.size(); }
  bool has_sink() const { return sink_ != nullptr; }

  static constexpr Clock::duration kIdleWait = std::chrono::hours(1);
  // How long the sink runs on after the last message was queued or sent.
  static constexpr Clock::duration kRestAfter = std::chrono::seconds(5);

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t seq;
    Bytes bytes;
  };
  void select(Select& cmd);
  void replace(Send& send);
  void count(const Bytes& b);
  void keep_sent(Clock::time_point due, std::size_t note);
  void panic();
  void busy();
  void drop_lost();

  Environment env_;
  std::unique_ptr<Sink> sink_;
  std::string name_;  // of the output the sink serves
  std::function<void(const std::string&)> tell_lost_;
  std::vector<Entry> queue_;  // a min-heap
  // notes sent on and not yet off, by channel and key
  std::vector<std::uint16_t> sounding_ = std::vector<std::uint16_t>(16 * 128);
  // the note-ons handed to the sink lately, with their due instants and notes:
  // a replacement's own copies of them are not sent again
  std::deque<std::pair<Clock::time_point, std::size_t>> sent_;
  static constexpr std::size_t kSentKept = 4096;
  static constexpr Clock::duration kSentFor = std::chrono::seconds(5);
  std::uint64_t seq_ = 0;
  bool resting_ = false;
  Clock::time_point last_busy_{};
};

class MidiOut {
 public:
  // Starts the "midi-out" thread; throws std::system_error when it cannot.
  static MidiOut start();
  static MidiOut start(Environment env);

  // Posts one command; dropped without a word when the thread is gone.
  void send(Cmd cmd);

  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

 private:
  explicit MidiOut(common::Sender<Cmd> tx) : tx_(std::move(tx)) {}
  std::mutex mutex_;
  common::Sender<Cmd> tx_;
};

// Body of the "midi-out" thread: serves commands until the channel closes.
void run_thread(common::Receiver<Cmd> rx, Environment env);

// The timed MIDI list: (delay in ms from receipt, bytes of one message).
using TimedList = std::vector<std::pair<double, Bytes>>;

// Delays past this are held at it, so that a due instant always fits the
// clock; a delay that is not a positive number means at once.
inline constexpr double kMaxDelayMs = 24.0 * 3600.0 * 1000.0;
Clock::duration delay_of(double ms);

// Queues the list, every delay counted from one reading of `now`; with
// `from` (a delay like theirs) it replaces what is queued from then on.
void midi_send(MidiOut& midi, TimedList events, Clock::time_point now = Clock::now(),
               std::optional<double> from = std::nullopt);

// The page stamps each list with `at`, the reading of its own clock (ms
// since the epoch) that the list's delays count from. That clock counts whole
// milliseconds and stands beside the wall clock only to the millisecond, and
// a list takes a varying while to get here. Two measures never exceed the
// time since the stamp: the wall clock's age of it less that millisecond,
// and the list's arrival less its stamp over the least such of the last few
// seconds (the clocks' offset plus the quickest list's way). The greater
// places the list: none early, and late by less than a millisecond, or by
// the quickest way where that is less. A stamp the wall clock cannot account
// for (ahead of `wall`, or older than kMaxTransit) is placed by the second
// measure alone, or counts from the arrival when no list came in those seconds.
inline constexpr std::chrono::milliseconds kMaxTransit{1000};
inline constexpr double kWallSkewMs = 5.0;
class PageClock {
 public:
  static constexpr Clock::duration kWindow = std::chrono::seconds(3);
  static constexpr double kStepMs = 1.0;  // the page clock's
  Clock::time_point place(std::optional<double> at, Clock::time_point now, std::chrono::system_clock::time_point wall);

 private:
  std::mutex mutex_;
  // (arrival, arrival - stamp in ms), the offsets rising: the front is the least
  std::deque<std::pair<Clock::time_point, double>> least_;
};
void midi_panic(MidiOut& midi);
// `tell` hears, on the "midi-out" thread, the name of an output dropped
// because it went away; it replaces any earlier listener.
void midi_on_lost(MidiOut& midi, std::function<void(const std::string& name)> tell);

inline constexpr std::chrono::milliseconds kSelectWait{20000};
inline constexpr const char* kTimedOut = "timed out waiting on channel";
inline constexpr const char* kThreadGone = "channel is empty and sending half is closed";
// Switches the output and waits for the thread's answer at most `wait`.
SelectResult midi_select(MidiOut& midi, std::string name, std::chrono::milliseconds wait = kSelectWait);

}  // namespace midi_out
