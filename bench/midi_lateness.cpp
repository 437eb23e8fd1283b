// Lateness of scheduled messages through the MIDI thread to a JACK port:
// batches as the page sends them (every 100 ms, 110 ms ahead), 1000
// messages a second, each tagged with its number so that its arrival at a
// JACK input (the instant of its frame) can be set against its due time.
// Needs a JACK server.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "midi_out/midi_out.hpp"
#include "jack_input.hpp"

using namespace std::chrono_literals;
using midi_out::Clock;

namespace {

// Arrival times by message number, from a JACK input or the thread's sink.
struct Arrivals {
  explicit Arrivals(std::size_t n) : at(n) {}
  std::mutex mutex;
  std::vector<Clock::time_point> at;
  void record(const unsigned char* m, std::size_t size, Clock::time_point now = Clock::now()) {
    if (size != 3) return;
    const std::size_t k = m[1] | (m[2] << 7);
    std::lock_guard lock(mutex);
    if (k < at.size()) at[k] = now;
  }
};

struct TimingSink : midi_out::Sink {
  explicit TimingSink(Arrivals& a) : arrivals(a) {}
  void send(std::span<const std::uint8_t> m) override { arrivals.record(m.data(), m.size()); }
  Arrivals& arrivals;
};

constexpr int kPerSecond = 1000, kBatchMs = 100, kAheadMs = 110;

// Sends `total` tagged messages in page-like batches; returns their due times.
std::vector<Clock::time_point> play(midi_out::MidiOut& midi, std::size_t total) {
  std::vector<Clock::time_point> due(total);
  const int per_batch = kPerSecond * kBatchMs / 1000;
  auto next = Clock::now();
  for (std::size_t k = 0; k < total;) {
    midi_out::TimedList list;
    const auto now = Clock::now();
    for (int i = 0; i < per_batch && k < total; ++i, ++k) {
      const double delay = kAheadMs + i * 1000.0 / kPerSecond;
      due[k] = now + midi_out::delay_of(delay);
      list.push_back({delay, {0xA0, std::uint8_t(k & 0x7F), std::uint8_t((k >> 7) & 0x7F)}});
    }
    midi_out::midi_send(midi, std::move(list), now);
    next += std::chrono::milliseconds(kBatchMs);
    std::this_thread::sleep_until(next);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kAheadMs + kBatchMs + 300));
  return due;
}

void report(const char* what, Arrivals& arrivals, const std::vector<Clock::time_point>& due) {
  std::vector<double> late;
  std::size_t lost = 0;
  std::lock_guard lock(arrivals.mutex);
  for (std::size_t k = 0; k < due.size(); ++k) {
    if (arrivals.at[k] == Clock::time_point{}) {
      ++lost;
      continue;
    }
    late.push_back(std::chrono::duration<double, std::milli>(arrivals.at[k] - due[k]).count());
  }
  if (late.empty()) {
    std::printf("%s: nothing arrived\n", what);
    return;
  }
  std::sort(late.begin(), late.end());
  auto pct = [&](double p) { return late[std::min(late.size() - 1, std::size_t(p * (late.size() - 1) + 0.5))]; };
  std::printf("%s, %zu messages at %d/s: p50 %.2f ms, p99 %.2f ms, max %.2f ms, lost %zu\n", what, due.size(),
              kPerSecond, pct(0.5), pct(0.99), late.back(), lost);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::size_t total = std::size_t(seconds) * kPerSecond;
  const char* period = std::getenv("JACK_PERIOD");

  {
    Arrivals arrivals(total);
    qv_test::JackInput in("qv-bench", "in", [&](const qv_test::JackInput::Message& m) {
      arrivals.record(m.bytes.data(), m.bytes.size(), m.at);
    });
    auto midi = midi_out::MidiOut::start();
    if (auto error = midi_out::midi_select(midi, "qv-bench:in")) {
      std::fprintf(stderr, "cannot select the probe: %s\n", error->c_str());
      return 1;
    }
    const auto due = play(midi, total);
    const std::string what = std::string("lateness at a JACK input (dummy server, ") + (period ? period : "?") +
                             " frames at 48 kHz; goal p99 within 2 ms)";
    report(what.c_str(), arrivals, due);
  }
  {
    // The thread alone: when the sink is handed each message.
    Arrivals arrivals(total);
    auto env = midi_out::system_environment();
    env.open_port = [&](const std::string&) -> midi_out::Opened { return {std::make_unique<TimingSink>(arrivals), {}}; };
    auto midi = midi_out::MidiOut::start(env);
    midi_out::midi_select(midi, "timing");
    const auto due = play(midi, total);
    report("lateness of the MIDI thread's hand-over to its sink", arrivals, due);
  }
  return 0;
}
