#include "midi_out/jack_port.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>

#include "midi_out/ports.hpp"

namespace midi_out {

void Placement::add(std::int64_t due, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(placed_));
  placed_ = 0;
  const auto at = std::upper_bound(items_.begin(), items_.end(), due,
                                   [](std::int64_t d, const Item& item) { return d < item.due; });
  items_.insert(at, Item{due, Bytes(bytes.begin(), bytes.end())});
}

void Placement::drop() {
  std::lock_guard lock(mutex_);
  items_.clear();
  placed_ = 0;
}

std::size_t Placement::waiting() {
  std::lock_guard lock(mutex_);
  return items_.size() - placed_;
}

namespace {
std::int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
// JACK's clock counts microseconds: a message goes this much later, so that
// its frame is never before it
constexpr std::int64_t kRoundingNs = 1000;
// The thread may wake this late on a busy machine, and a message handed
// over after its period began goes in the next one.
constexpr auto kWakeMargin = std::chrono::milliseconds(15);
}  // namespace

Opened JackPortSink::open(const std::string& target) {
  std::unique_ptr<JackPortSink> sink(new JackPortSink());
  sink->client_ = open_jack_client(kClientName);
  if (!sink->client_) return {nullptr, std::string(kNoMidi)};
  sink->port_ = jack_port_register(sink->client_, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!sink->port_ || jack_set_process_callback(sink->client_, &JackPortSink::process, sink.get()) != 0)
    return {nullptr, std::string(kNoPort)};
  jack_on_shutdown(sink->client_, &JackPortSink::on_shutdown, sink.get());
  const double rate = std::max<double>(1, jack_get_sample_rate(sink->client_));
  sink->frame_ns_ = 1e9 / rate;
  const auto period = std::chrono::duration<double>(jack_get_buffer_size(sink->client_) / rate);
  sink->ahead_ = std::chrono::duration_cast<Clock::duration>(period) + kWakeMargin;
  sink->offset_ns_.store(std::int64_t(jack_get_time()) * 1000 - ns_of(Clock::now()));
  if (jack_activate(sink->client_) != 0) return {nullptr, std::string(kNoPort)};
  if (jack_connect(sink->client_, jack_port_name(sink->port_), target.c_str()) != 0)
    return {nullptr, not_found(target)};
  return {std::move(sink), std::nullopt};
}

JackPortSink::~JackPortSink() {
  // After the server's end the client is left as it is: libjack's own thread
  // for it can still wait on the dead server, and a close then hangs on that
  // thread for good or frees what it still reads (both seen with jackd 1.9).
  // What stays is a little memory, a socket and one sleeping thread.
  if (!client_ || gone_.load()) return;
  jack_deactivate(client_);
  jack_client_close(client_);
}

void JackPortSink::send(std::span<const std::uint8_t> message) { send_at(Clock::now(), message); }

void JackPortSink::send_at(Clock::time_point due, std::span<const std::uint8_t> message) {
  if (message.empty() || message.size() > PortSink::kMaxMessage || gone_.load()) return;
  const std::int64_t ours = ns_of(Clock::now());
  offset_ns_.store(std::int64_t(jack_get_time()) * 1000 - ours, std::memory_order_relaxed);
  placement_.add(ns_of(due) + kRoundingNs, message);
}

int JackPortSink::process(std::uint32_t frames, void* self) {
  auto* sink = static_cast<JackPortSink*>(self);
  void* buffer = jack_port_get_buffer(sink->port_, frames);
  jack_midi_clear_buffer(buffer);
  // The period runs from now: a server whose cycles come late (a dummy
  // driver on a busy machine) plays them late, whatever its nominal times say.
  const std::int64_t start = std::int64_t(jack_get_time()) * 1000;
  const std::int64_t next = start + std::int64_t(frames * sink->frame_ns_);
  const std::int64_t offset = sink->offset_ns_.load(std::memory_order_relaxed);
  const Placement::Cycle cycle{start - offset, next - offset, frames};
  sink->placement_.place(cycle, [&](std::uint32_t frame, std::span<const std::uint8_t> bytes) {
    return jack_midi_event_write(buffer, frame, bytes.data(), bytes.size()) == 0;
  });
  return 0;
}

void JackPortSink::on_shutdown(void* self) { static_cast<JackPortSink*>(self)->gone_.store(true); }

}  // namespace midi_out
