/*
 * Plays the live guitar through an output device, on a thread of its own. monitor_set starts that
 * thread and waits for its one answer, success or an error text; after a success the thread sleeps
 * on its stop channel while the stream's callback pulls mono blocks from an Engine. Volume and
 * tone go through SHARED, so they can change without a restart. RUNNING holds the stop sender of
 * the monitor in place, and sending on it ends that monitor without waiting for its thread.
 */
#include "guitar_in/monitor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "guitar_in/audio.hpp"
#include "guitar_in/convert.hpp"
#include "guitar_in/engine.hpp"
#include "guitar_in/input.hpp"
#include "guitar_in/shared.hpp"
#include "guitar_in/text.hpp"

namespace guitar_in::monitor {
namespace {

using OpenResult = std::variant<std::monostate, std::string>;  // success or an error text

// Here `output` is the output as requested, not as resolved: empty stands for the default device.
struct RunningMonitor {
  StopSender stop;
  std::optional<std::string> output;
};

// Guards RUNNING. monitor_set holds it through the whole start, so two starts cannot overlap and
// stop() waits until a start has ended.
std::mutex running_mutex;
std::optional<RunningMonitor> RUNNING;
// Each start gets its own number, held in `on` while it plays.
std::atomic<std::uint64_t> generation{0};

std::string debug_output(const std::optional<std::string>& v) {
  return v ? "Some(" + text::debug_text(*v) + ")" : "None";
}

// `samples` counts all channels together: 256 samples on 2 channels are 128 mono frames, each
// written twice. `channels` must not be 0.
template <typename T, T (*Conv)(float)>
void write_frames(void* data, std::size_t samples, std::size_t channels, Engine& engine) {
  auto* out = static_cast<T*>(data);
  const std::size_t frames = samples / channels;
  auto mono = engine.render(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const T v = Conv(mono[f]);
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = v;
  }
}

std::variant<std::unique_ptr<audio::Stream>, std::string> build(audio::Backend& backend, const std::string& id,
                                                                 const audio::Config& cfg,
                                                                 std::optional<std::uint32_t> frames) {
  // The callback shares ownership of the engine, which therefore lives as long as the callback
  // does.
  auto engine = std::make_shared<Engine>(static_cast<float>(cfg.rate));
  // At least 1, since write_frames divides by it.
  const std::size_t channels = std::max<std::uint16_t>(cfg.channels, 1);
  audio::OutputData render;
  // The format is settled once here, so the callback itself has no format to test.
  switch (cfg.format) {
    case audio::Format::I8:
      render = [engine, channels](void* d, std::size_t n) { write_frames<std::int8_t, convert::to_i8>(d, n, channels, *engine); };
      break;
    case audio::Format::I16:
      render = [engine, channels](void* d, std::size_t n) { write_frames<std::int16_t, convert::to_i16>(d, n, channels, *engine); };
      break;
    case audio::Format::I32:
      render = [engine, channels](void* d, std::size_t n) { write_frames<std::int32_t, convert::to_i32>(d, n, channels, *engine); };
      break;
    case audio::Format::U16:
      render = [engine, channels](void* d, std::size_t n) { write_frames<std::uint16_t, convert::to_u16>(d, n, channels, *engine); };
      break;
    case audio::Format::F32:
      render = [engine, channels](void* d, std::size_t n) { write_frames<float, convert::to_f32>(d, n, channels, *engine); };
      break;
    case audio::Format::Other:
      return "Unsupported sample format " + cfg.format_name;
  }
  // Stream errors while playing are ignored: the monitor stays until stopped.
  auto result = backend.build_output(audio::StreamRequest{id, cfg, frames}, std::move(render),
                                     [](const audio::StreamError&) {});
  if (auto* err = std::get_if<std::string>(&result)) return *err;
  return std::move(std::get<0>(result));
}

}  // namespace

// 0 dB gives 1, -20 dB gives 0.1, and the lowest volume still gives 0.001, not silence.
float gain_of(float volume_db) {
  const float v = std::clamp(volume_db, -60.0f, 12.0f);
  return std::pow(10.0f, v / 20.0f);
}

// A built output stream, not yet playing, or an error text.
std::variant<std::unique_ptr<audio::Stream>, std::string> open(const std::optional<std::string>& output) {
  auto backend = audio::backend();
  std::string id;
  if (output) {
    if (auto err = backend->parse_error(*output)) return "Unknown output " + *output + ": " + *err;
    id = *output;
  } else if (auto d = backend->default_output()) {
    id = *d;
  }
  auto listed = backend->devices();
  if (auto* err = std::get_if<std::string>(&listed)) return *err;
  // The id is still empty when no output was asked for and the system has no default.
  if (id.empty() || !audio::find(std::get<0>(listed), id, false)) return std::string(kNotConnected);
  auto cfg = backend->output_config(id);
  if (auto* err = std::get_if<std::string>(&cfg)) return *err;
  const audio::Config& c = std::get<audio::Config>(cfg);
  const std::optional<std::uint32_t> fixed = audio::clamp_buffer(128, c.buffer);
  auto built = build(*backend, id, c, fixed);
  // A device may refuse the fixed buffer size, so a second try leaves the size open, with a new
  // engine. An unsupported format would only fail again.
  if (std::holds_alternative<std::string>(built) && fixed && c.format != audio::Format::Other)
    built = build(*backend, id, c, std::nullopt);
  return built;
}

namespace {

// Opens, plays and destroys the stream on this one thread, and answers exactly once through
// `ready`.
void monitor_thread(common::Sender<OpenResult> ready, StopReceiver stop, std::optional<std::string> output,
                    std::uint64_t gen) {
  auto opened = open(output);
  if (auto* err = std::get_if<std::string>(&opened)) {
    ready.send(*err);
    return;
  }
  std::unique_ptr<audio::Stream> stream = std::move(std::get<0>(opened));
  if (auto err = stream->play()) {
    ready.send(*err);
    return;
  }
  // Raised before the answer, so `on` already holds this number when monitor_set reports success.
  SHARED.on.store(gen);
  ready.send(std::monostate{});
  ready.reset();
  stop.recv();
  // A newer monitor may already have raised the flag for itself.
  std::uint64_t mine = gen;
  // If start 1 ends after start 2 has stored 2, the exchange expects 1, finds 2 and writes
  // nothing; a plain store of 0 would mark start 2 as not playing.
  SHARED.on.compare_exchange_strong(mine, 0);
  stream.reset();
}

}  // namespace

// Gain and tone are stored before anything else, so a call with an unchanged output adjusts the
// playing monitor and returns. Another output stops the old monitor first; if the new one then
// fails, none is left in RUNNING.
std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone) {
  SHARED.gain.store(gain_of(volume_db));
  SHARED.tone.store(static_cast<std::uint8_t>(tone), std::memory_order_relaxed);
  diag::log("monitor", std::string("set enabled=") + (enabled ? "true" : "false") + " output=" + debug_output(output) +
                           " volume=" + text::display_f32(volume_db) + " dB tone=" + debug(tone));
  std::lock_guard lock(running_mutex);
  if (!enabled) {
    if (auto taken = std::exchange(RUNNING, std::nullopt)) taken->stop.send(Unit{});
    return std::nullopt;
  }
  if (RUNNING) {
    // Two requests for the default compare equal, so a changed system default is not picked up
    // until a restart.
    if (RUNNING->output == output) return std::nullopt;
    auto taken = std::exchange(RUNNING, std::nullopt);
    taken->stop.send(Unit{});
  }
  auto [stop_tx, stop_rx] = common::channel<Unit>();
  auto [ready_tx, ready_rx] = common::channel<OpenResult>();
  // fetch_add returns the old value, so the first start is 1 and 0 remains free for "none
  // playing".
  const std::uint64_t gen = generation.fetch_add(1) + 1;
  try {
    // std::function needs a copyable body, so the channel ends sit behind shared pointers and are
    // moved out when the thread runs.
    auto s = std::make_shared<StopReceiver>(std::move(stop_rx));
    auto r = std::make_shared<common::Sender<OpenResult>>(std::move(ready_tx));
    spawn_detached("guitar-monitor", [r, s, output, gen] { monitor_thread(std::move(*r), std::move(*s), output, gen); });
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  std::optional<OpenResult> answer;
  const auto status = ready_rx.recv_for(std::chrono::seconds(10), answer);
  // Stands when no answer came, and gives way to the thread's own error text. It is this
  // namespace's constant, which hides the input's of the same name.
  std::string error = kDidNotStart;
  if (status == common::RecvStatus::value) {
    if (std::holds_alternative<std::monostate>(*answer)) {
      RUNNING = RunningMonitor{std::move(stop_tx), std::move(output)};
      return std::nullopt;
    }
    error = std::get<std::string>(*answer);
  }
  diag::log("monitor", "start failed: " + error);
  return error;
}

std::variant<std::vector<OutputDevice>, std::string> audio_outputs() {
  auto backend = audio::backend();
  const std::optional<std::string> default_id = backend->default_output();
  auto listed = backend->devices();
  if (auto* err = std::get_if<std::string>(&listed)) return *err;
  std::vector<OutputDevice> out;
  for (const auto& d : std::get<0>(listed)) {
    // A device without an id could not be passed back to monitor_set.
    if (!d.output || d.id.empty()) continue;
    out.push_back(OutputDevice{d.id, d.description ? *d.description : d.display, default_id && *default_id == d.id});
  }
  return out;
}

void stop() {
  std::lock_guard lock(running_mutex);
  if (auto taken = std::exchange(RUNNING, std::nullopt)) taken->stop.send(Unit{});
}

float latency() { return SHARED.playing() ? SHARED.latency_ms.load() : 0.0f; }

}  // namespace guitar_in::monitor
