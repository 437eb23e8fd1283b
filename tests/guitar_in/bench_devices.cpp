// Guitar input on a private PulseAudio null sink: the monitor's latency
// estimate at 128-frame buffers, and the delay from a note's capture to its
// event reaching the channel (median over the notes of a rendered take).
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "guitar_in/input.hpp"
#include "guitar_in/monitor.hpp"
#include "pulse.hpp"

using namespace std::chrono_literals;

// Takes the list by value, so sorting leaves the caller's order alone. An even count averages the
// two middle values: 1, 2, 4, 10 gives 3.0. An empty list gives 0.0, so a run that heard no notes
// still prints a line.
static double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int main() {
  PulseServer pulse;
  if (auto err = pulse.start(); !err.empty()) {
    std::fprintf(stderr, "bench: %s\n", err.c_str());
    return 1;
  }
  const guitar_in::analyzer::Settings s;

  // Guards delays and heard, which the sink fills and main reads once the take is over.
  std::mutex m;
  std::vector<double> delays;
  std::vector<int> heard;
  guitar_in::EventSink sink = [&](const std::string& text) {
    // Read before the JSON is parsed, so the cost of parsing is not counted in the delay. The
    // subtraction below needs the event's t to be on the same millisecond clock as wall_ms().
    const double arrived = guitar_in::wall_ms();
    auto e = nlohmann::json::parse(text);
    if (e["kind"] == "note") {
      std::lock_guard lock(m);
      delays.push_back(arrived - e["t"].get<double>());
      if (e["midi"].is_number()) heard.push_back(e["midi"]);
    }
    return true;
  };
  guitar_in::GuitarIn state;
  if (auto err = guitar_in::input_start(state, std::nullopt, 0, true, s, sink)) {
    std::fprintf(stderr, "bench: input_start: %s\n", err->c_str());
    return 1;
  }
  if (auto err = guitar_in::monitor::monitor_set(true, std::nullopt, -60.0f, guitar_in::monitor::Tone::Dry)) {
    std::fprintf(stderr, "bench: monitor_set: %s\n", err->c_str());
    return 1;
  }
  std::vector<double> latencies;
  // Twenty readings 100 ms apart spread the median over about two seconds of running monitor.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(100ms);
    latencies.push_back(guitar_in::monitor::latency());
  }
  // The monitor is off before the take is played, so the note delays are measured with the capture
  // alone.
  guitar_in::monitor::stop();
  std::printf("monitor latency estimate, 128-frame buffers, PulseAudio null sink: median %.2f ms (%zu readings)\n",
              median(latencies), latencies.size());

  const auto notes = fixtures::melody(45, 72, 12, 3, 0.3, 0.6);
  const std::string wav = pulse.dir() + "/take.wav";
  fixtures::write_wav(wav, fixtures::render_take(26, notes, 48000.0f));
  pulse.play(wav);
  std::this_thread::sleep_for(800ms);
  guitar_in::stop(state);
  std::this_thread::sleep_for(200ms);
  // Held until main returns: an event arriving this late would wait in the sink instead of growing
  // delays while the median copies it.
  std::lock_guard lock(m);
  std::printf("capture-to-event delay of a note, PulseAudio null sink, 128-frame capture: median %.1f ms over %zu notes "
              "(%zu played)\n",
              median(delays), delays.size(), notes.size());
  return 0;
}
