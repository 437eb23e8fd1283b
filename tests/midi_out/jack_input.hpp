// A JACK MIDI input of a test's own, standing in for a device: each message
// with the instant of its frame, as a synthesiser on the graph would play
// it (the period from when its cycle ran, the frame within it), read on the
// steady and the wall clock. A process callback runs a whole period at once:
// when it sees a message says nothing of where in the period it lies.
// The server's own nominal frame times are not used: a dummy driver on a
// busy machine runs its cycles late, and they stray from the real clock.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv_test {

class JackInput {
 public:
  struct Message {
    std::chrono::steady_clock::time_point at;
    double wall_ms;  // since the Unix epoch
    std::vector<std::uint8_t> bytes;
    // with `late_cycles`: no message but a cycle that began this much after
    // the period after the one before it (bytes empty)
    double late_ms = 0;
  };
  using Heard = std::function<void(const Message&)>;

  // With `late_cycles`, a cycle that begins over 1 ms after the period after
  // the one before is heard too: what a late note at the input owes the server.
  JackInput(const std::string& client, const std::string& port, Heard heard, bool late_cycles = false)
      : heard_(std::move(heard)), late_cycles_(late_cycles) {
    jack_status_t status{};
    client_ = jack_client_open(client.c_str(), JackNoStartServer, &status);
    if (!client_) throw std::runtime_error("cannot open the JACK client " + client);
    port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring_ = jack_ringbuffer_create(1 << 20);
    if (!port_ || !ring_ || jack_set_process_callback(client_, &JackInput::process, this) != 0 || jack_activate(client_) != 0)
      throw std::runtime_error("cannot make the JACK input " + client + ":" + port);
    name_ = jack_port_name(port_);
    reader_ = std::thread([this] { read(); });
  }
  ~JackInput() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    jack_deactivate(client_);
    jack_client_close(client_);
    jack_ringbuffer_free(ring_);
  }
  JackInput(const JackInput&) = delete;
  JackInput& operator=(const JackInput&) = delete;
  const std::string& name() const { return name_; }

 private:
  struct Header {
    jack_time_t at;
    std::uint32_t size;
    std::uint32_t late_us = 0;
  };
  static int process(jack_nframes_t frames, void* self) {
    auto* in = static_cast<JackInput*>(self);
    void* buffer = jack_port_get_buffer(in->port_, frames);
    const jack_time_t start = jack_get_time();
    const double frame_us = 1e6 / std::max<jack_nframes_t>(1, jack_get_sample_rate(in->client_));
    if (in->late_cycles_ && in->last_start_ != 0) {
      const double late_us = double(start - in->last_start_) - frames * frame_us;
      const Header h{start, 0, std::uint32_t(std::max(0.0, late_us))};
      if (late_us > 1000 && jack_ringbuffer_write_space(in->ring_) >= sizeof h)
        jack_ringbuffer_write(in->ring_, reinterpret_cast<const char*>(&h), sizeof h);
    }
    in->last_start_ = start;
    const std::uint32_t n = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
      const Header h{start + jack_time_t(ev.time * frame_us + 0.5), std::uint32_t(ev.size), 0};
      if (jack_ringbuffer_write_space(in->ring_) < sizeof h + ev.size) continue;
      jack_ringbuffer_write(in->ring_, reinterpret_cast<const char*>(&h), sizeof h);
      jack_ringbuffer_write(in->ring_, reinterpret_cast<const char*>(ev.buffer), ev.size);
    }
    return 0;
  }
  // The frame's instant on our clocks: JACK's clock and theirs read side by side.
  void read() {
    while (!stop_) {
      // The process thread writes a header and then its bytes: a message is
      // taken only once both are there, or the rest of the stream is misread.
      Header h;
      const std::size_t ready = jack_ringbuffer_read_space(ring_);
      if (ready < sizeof h || jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&h), sizeof h) < sizeof h ||
          ready < sizeof h + h.size) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      jack_ringbuffer_read_advance(ring_, sizeof h);
      Message m;
      m.bytes.resize(h.size);
      jack_ringbuffer_read(ring_, reinterpret_cast<char*>(m.bytes.data()), h.size);
      const double age_us = double(std::int64_t(jack_get_time() - h.at));
      const auto steady = std::chrono::steady_clock::now();
      const auto wall = std::chrono::system_clock::now();
      const auto age = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::micro>(age_us));
      m.at = steady - age;
      m.wall_ms = std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count() - age_us / 1000.0;
      m.late_ms = h.late_us / 1000.0;
      heard_(m);
    }
  }

  Heard heard_;
  bool late_cycles_ = false;
  jack_time_t last_start_ = 0;  // the process thread's own
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace qv_test
