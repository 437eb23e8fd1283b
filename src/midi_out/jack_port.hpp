// A MIDI output port of our own on a JACK server. JACK hands a client's
// MIDI to the graph a period at a time, each message at a frame within the
// period: the MIDI thread hands messages over ahead of time, and the
// process callback writes each at the frame of its due instant instead of
// at the start of the period after it was sent.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "midi_out/midi_out.hpp"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace midi_out {

// A client on the running JACK server, none when no server answers; one
// that refused the client says why in the log.
jack_client_t* open_jack_client(const char* name);

// Messages due at instants of one clock (any unit), kept in due order and
// taken a period at a time. One thread adds and drops; the process callback
// places, never waits for the other and never frees.
class Placement {
 public:
  // One period: the instant of its first frame, of the next period's first
  // frame, and its frame count.
  struct Cycle {
    std::int64_t start;
    std::int64_t next;
    std::uint32_t frames;
  };

  void add(std::int64_t due, std::span<const std::uint8_t> bytes);
  void drop();

  // Writes each message due before the period ends, in due order and then
  // in the order added, at the frame of its instant (at the first frame when
  // it is already late); `write(frame, bytes)` answers false when the period
  // holds no more, and the rest waits for the next one. Answers false when
  // the other thread held the store (nothing was placed this period).
  template <class Write>
  bool place(const Cycle& cycle, Write&& write) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const std::int64_t span = std::max<std::int64_t>(1, cycle.next - cycle.start);
    while (placed_ < items_.size() && items_[placed_].due < cycle.next) {
      const Item& item = items_[placed_];
      std::int64_t frame = 0;
      // rounded up, so that the frame's instant is never before the
      // message's own: past the last frame it is the next period's first
      if (item.due > cycle.start) frame = ((item.due - cycle.start) * std::int64_t(cycle.frames) + span - 1) / span;
      if (frame >= cycle.frames) break;
      if (!write(std::uint32_t(frame), std::span<const std::uint8_t>(item.bytes))) break;
      ++placed_;
    }
    return true;
  }

  std::size_t waiting();

 private:
  struct Item {
    std::int64_t due;
    Bytes bytes;
  };
  std::mutex mutex_;
  std::vector<Item> items_;  // by due instant, then as added
  std::size_t placed_ = 0;  // the first ones, written; removed by the adding thread
};

class JackPortSink : public Sink {
 public:
  // Our port "quorvalin-out" on the client "Quorvalin", connected to the
  // JACK port named `target`; the error text when that cannot be done.
  static Opened open(const std::string& target);
  ~JackPortSink() override;

  void send(std::span<const std::uint8_t> message) override;
  void send_at(Clock::time_point due, std::span<const std::uint8_t> message) override;
  Clock::duration ahead() const override { return ahead_; }
  void drop_ahead() override { placement_.drop(); }
  bool lost() const override { return gone_.load(); }

 private:
  JackPortSink() = default;
  static int process(std::uint32_t frames, void* self);
  static void on_shutdown(void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Placement placement_;
  Clock::duration ahead_{};
  double frame_ns_ = 1e9 / 48000;
  // JACK's clock less ours, in ns, as last read side by side: the messages
  // keep our instants (and so their order), the periods are put on our clock
  std::atomic<std::int64_t> offset_ns_{0};
  std::atomic<bool> gone_{false};
};

}  // namespace midi_out
