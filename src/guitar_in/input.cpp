/*
 * Runs guitar capture: a thread of its own opens the device, and its callback turns each block
 * into mono floats for the monitor and, as messages, for the analysis. input_start waits for that
 * thread's reply, starts the analysis and stores both senders in the shared state. stop and
 * input_settings reach the run through those senders, under the state's mutex. The stream lives
 * while the capture thread waits on the stop channel, so a stop message or the loss of its sender
 * closes it.
 */
#include "guitar_in/input.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "guitar_in/convert.hpp"
#include "guitar_in/monitor.hpp"
#include "guitar_in/shared.hpp"
#include "guitar_in/text.hpp"

namespace guitar_in {
namespace {

void log(const std::string& text) { diag::log("input", text); }

std::string debug_opt_text(const std::optional<std::string>& v) {
  return v ? "Some(" + text::debug_text(*v) + ")" : "None";
}
std::string debug_opt_bool(const std::optional<bool>& v) {
  return v ? std::string("Some(") + (*v ? "true" : "false") + ")" : "None";
}

template <typename T>
float sample_of(const void* data, std::size_t i);
template <>
float sample_of<std::int8_t>(const void* d, std::size_t i) { return convert::from_i8(static_cast<const std::int8_t*>(d)[i]); }
template <>
float sample_of<std::int16_t>(const void* d, std::size_t i) { return convert::from_i16(static_cast<const std::int16_t*>(d)[i]); }
template <>
float sample_of<std::int32_t>(const void* d, std::size_t i) { return convert::from_i32(static_cast<const std::int32_t*>(d)[i]); }
template <>
float sample_of<std::uint16_t>(const void* d, std::size_t i) { return convert::from_u16(static_cast<const std::uint16_t*>(d)[i]); }
template <>
float sample_of<float>(const void* d, std::size_t i) { return convert::from_f32(static_cast<const float*>(d)[i]); }

// Picks one channel out of interleaved frames, replacing what out held. With 7 samples, width 2
// and index 1 it reads 1, 3 and 5, then stops at 7. A width of 0 would never end the loop, so
// take_channel raises it to 1 first.
template <typename T>
void take(const void* data, std::size_t samples, std::size_t width, std::size_t index, std::vector<float>& out) {
  out.clear();
  for (std::size_t f = 0; f * width < samples; ++f) {
    const std::size_t i = f * width + index;
    if (i >= samples) break;  // a short last frame without the channel
    out.push_back(sample_of<T>(data, i));
  }
}

// Shared by one stream's data and error callbacks.
struct Capture {
  MsgSender tx;
  // Set once by the first fatal error; from then on the data callback drops its blocks and later
  // errors are ignored.
  std::atomic<bool> failed{false};
  // Steady-clock time of the last logged warning; 0 means none yet, so the first is logged at
  // once.
  std::atomic<std::int64_t> last_note_ns{0};
};

void on_stream_error(Capture& c, const audio::StreamError& e) {
  if (c.failed.load(std::memory_order_relaxed)) return;
  if (e.only_logged()) {
    // Warnings may come in floods: at most one line a second.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto last = c.last_note_ns.load(std::memory_order_relaxed);
    if (last == 0 || now - last >= 1'000'000'000) {
      c.last_note_ns.store(now, std::memory_order_relaxed);
      log(e.text());
    }
    return;
  }
  // The first fatal error ends the run; a dead sound server keeps calling.
  if (c.failed.exchange(true)) return;
  c.tx.send(msg::Error{e.text()});
}

std::string describe_buffer(const std::optional<std::uint32_t>& fixed) {
  return fixed ? "Fixed(" + std::to_string(*fixed) + ")" : "Default";
}
std::string describe_range(const std::optional<audio::BufferRange>& r) {
  return r ? "Range { min: " + std::to_string(r->min) + ", max: " + std::to_string(r->max) + " }" : "Unknown";
}

// The variant must hold its text alternative; otherwise std::get throws.
template <typename V>
std::string error_of(const V& v) {
  return std::get<std::string>(v);
}

}  // namespace

// Linux allows a thread name 15 bytes plus the terminator and rejects a longer one whole, so it is
// cut: guitar-in-stream becomes guitar-in-strea.
std::string thread_name(const std::string& name) { return name.substr(0, 15); }

void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), thread_name(name).c_str()); }

namespace {
std::mutex refused_mutex;
// Names whose next spawn is to fail, guarded by refused_mutex. A name entered twice refuses two
// spawns.
std::vector<std::string> refused;
}  // namespace

void refuse_next_thread(const std::string& name) {
  std::lock_guard lock(refused_mutex);
  refused.push_back(name);
}

// Throws std::system_error when the thread cannot be started, or when refuse_next_thread has named
// it; that entry is used up. The thread cannot be joined, so body must own or share whatever it
// uses, and an exception leaving body ends the process.
void spawn_detached(const std::string& name, std::function<void()> body) {
  {
    std::lock_guard lock(refused_mutex);
    auto it = std::find(refused.begin(), refused.end(), name);
    if (it != refused.end()) {
      refused.erase(it);
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  }
  std::thread([name, body = std::move(body)] {
    name_this_thread(name);
    body();
  }).detach();
}

double wall_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) return 0.0;
  // Whole seconds and the remainder are converted apart, then joined as milliseconds. A clock set
  // before the epoch has already returned 0.
  return (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
}

// The format selects how the raw bytes are read, so it must be the one the stream delivers. index
// must be below width, or samples of a later frame are taken; run_stream sees to that. An
// unsupported format leaves out empty.
void take_channel(const void* data, std::size_t samples, audio::Format format, std::size_t width,
                  std::size_t index, std::vector<float>& out) {
  width = std::max<std::size_t>(width, 1);
  switch (format) {
    case audio::Format::I8: take<std::int8_t>(data, samples, width, index, out); break;
    case audio::Format::I16: take<std::int16_t>(data, samples, width, index, out); break;
    case audio::Format::I32: take<std::int32_t>(data, samples, width, index, out); break;
    case audio::Format::U16: take<std::uint16_t>(data, samples, width, index, out); break;
    case audio::Format::F32: take<float>(data, samples, width, index, out); break;
    case audio::Format::Other: out.clear(); break;
  }
}

// Body of the capture thread. It replies once, with either an error text or Opened, and after
// Opened stays until told to stop. Everything that can fail in opening the device comes before
// that reply, so the waiting input_start gets the reason.
void run_stream(std::optional<std::string> device, std::uint16_t channel, bool low_latency, MsgSender tx,
                StopReceiver stop, ReadySender reply) {
  auto fail = [&](std::string text) { reply.send(std::move(text)); };
  auto backend = audio::backend();

  std::string id;
  auto listed = backend->devices();
  if (device) {
    // A malformed id is reported ahead of a failed device listing, though the listing was fetched
    // earlier.
    if (auto err = backend->parse_error(*device)) return fail("Unknown input " + *device + ": " + *err);
    id = *device;
  } else if (auto d = backend->default_input()) {
    id = *d;
  }
  if (std::holds_alternative<std::string>(listed)) return fail(error_of(listed));
  // With no device named and no default input the id is empty, which ends as not connected.
  const audio::Device* found = id.empty() ? nullptr : audio::find(std::get<0>(listed), id, true);
  if (!found) return fail("The audio input is not connected");
  const std::string name = found->description ? *found->description : found->display;

  auto cfg_result = backend->input_config(id);
  if (std::holds_alternative<std::string>(cfg_result)) return fail(error_of(cfg_result));
  const audio::Config cfg = std::get<audio::Config>(cfg_result);
  const std::uint16_t channels = cfg.channels;
  const std::size_t width = std::max<std::uint16_t>(channels, 1);
  // A channel the device lacks falls back to its last one: channel 3 of a stereo input reads index
  // 1. A reported count of 0 is treated as one channel.
  const std::size_t index = std::min<std::size_t>(channel, width - 1);
  const float rate = static_cast<float>(cfg.rate);

  // Low latency asks for 128 frames, fitted to the driver's range; otherwise the driver's default
  // size is used.
  std::optional<std::uint32_t> fixed = low_latency ? audio::clamp_buffer(128, cfg.buffer) : std::nullopt;
  if (cfg.format == audio::Format::Other) return fail("Unsupported sample format " + cfg.format_name);

  // Each attempt makes a new Capture and a position of 0, so an error flagged during a refused
  // first attempt does not silence the second.
  auto build = [&](std::optional<std::uint32_t> frames) {
    auto capture = std::make_shared<Capture>();
    capture->tx = tx;
    // The callback's own state: position and the block it posts.
    auto data = [capture, format = cfg.format, width, index, rate, position = std::uint64_t{0}](
                    const void* block, std::size_t samples, double lag_ms) mutable {
      if (capture->failed.load(std::memory_order_relaxed)) return;  // garbage after a dead server
      std::vector<float> mono;
      mono.reserve(samples / width + 1);
      take_channel(block, samples, format, width, index, mono);
      // A lag that is negative, NaN or a second and more is taken as none, so a bad driver value
      // cannot shift the onset times far.
      const double lag = lag_ms >= 0.0 && lag_ms < 1000.0 ? lag_ms : 0.0;
      // The monitor is fed before the block is moved into the message, which leaves mono empty.
      monitor::SHARED.feed(mono, rate);
      // The message carries the position of its first sample: blocks of 256 are posted at 0, 256
      // and 512.
      const std::uint64_t pos = position;
      position += mono.size();
      capture->tx.send(msg::Samples{std::move(mono), pos, wall_ms() - lag});
    };
    auto error = [capture](const audio::StreamError& e) { on_stream_error(*capture, e); };
    return backend->build_input(audio::StreamRequest{id, cfg, frames}, std::move(data), std::move(error));
  };
  auto built = build(fixed);
  // A driver may refuse the fixed size even within its stated range, so one more attempt is made
  // with the default. Clearing fixed also makes the log line show the size really requested.
  if (std::holds_alternative<std::string>(built) && fixed) {
    fixed.reset();
    built = build(fixed);
  }
  if (std::holds_alternative<std::string>(built)) return fail(error_of(built));
  std::unique_ptr<audio::Stream> stream = std::move(std::get<0>(built));
  if (auto err = stream->play()) return fail(*err);

  log("stream " + audio::debug(cfg.format) + " " + std::to_string(cfg.rate) + " buffer " + describe_buffer(fixed) +
      " (driver allows " + describe_range(cfg.buffer) + "), channel " + std::to_string(index));
  reply.send(Opened{name, rate, channels});
  reply.reset();
  stop.recv();  // a message, or the last sender gone
  stream.reset();
}

// Returns nothing on success or the error text. It blocks the caller until the capture thread
// replies, for ten seconds at most.
std::optional<std::string> input_start(GuitarIn& state, std::optional<std::string> device, std::uint16_t channel,
                                       std::optional<bool> low_latency, const analyzer::Settings& settings,
                                       EventSink on_event) {
  // The former run is ended first, so that two runs do not hold the device or feed the monitor
  // together.
  stop(state);
  log("start device=" + debug_opt_text(device) + " channel=" + std::to_string(channel) +
      " low_latency=" + debug_opt_bool(low_latency) + " " + analyzer::debug(settings));
  auto [tx, rx] = common::channel<Msg>();
  auto [stop_tx, stop_rx] = common::channel<Unit>();
  auto [ready_tx, ready_rx] = common::channel<Ready>();
  try {
    // std::function needs a copyable callable, so the two channel ends are moved into shared
    // pointers that the lambda can copy.
    auto stop_end = std::make_shared<StopReceiver>(std::move(stop_rx));
    auto reply = std::make_shared<ReadySender>(std::move(ready_tx));
    spawn_detached("guitar-in-stream", [device, channel, ll = low_latency.value_or(false), tx2 = tx, stop_end, reply] {
      run_stream(device, channel, ll, tx2, std::move(*stop_end), std::move(*reply));
    });
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }

  std::optional<Ready> ready;
  const auto status = ready_rx.recv_for(std::chrono::seconds(10), ready);
  std::string error;
  // Covers both a timeout and a thread that went away without replying.
  if (status != common::RecvStatus::value) {
    error = kDidNotStart;
  } else if (auto* text = std::get_if<std::string>(&*ready)) {
    error = *text;
  }
  if (!error.empty()) {
    log("start failed: " + error);
    return error;  // the stop sender goes with this scope: the capture thread ends
  }
  const Opened opened = std::get<Opened>(*ready);
  log("started '" + opened.name + "' " + text::display_f32(opened.rate) + " Hz, " + std::to_string(opened.channels) +
      " channels");
  // Sent before the analysis starts, so the page sees started ahead of any event the analysis
  // produces.
  on_event(to_json(InputEvent{InputEvent::Started{opened.name, opened.rate, opened.channels}}));
  if (auto err = spawn_analysis(std::move(rx), settings, on_event, true, opened.rate)) {
    log("start failed: " + *err);
    return err;  // dropping the stop sender closes the stream
  }
  // The state's mutex is taken only now, so stop and input_settings are not held up while the
  // device opens.
  std::lock_guard lock(state.mutex);
  state.running = std::make_unique<Run>(std::move(tx), std::move(stop_tx));
  return std::nullopt;
}

// Does nothing further when no run is stored, so input_start can call it unconditionally. The
// monitor is stopped in either case.
void stop(GuitarIn& state) {
  monitor::stop();
  std::lock_guard lock(state.mutex);
  std::unique_ptr<Running> taken = std::move(state.running);
  if (!taken) return;
  log("stop");
  // The state may hold another kind of Running, which has no such channels and is ended by its
  // destruction alone.
  if (auto* run = dynamic_cast<Run*>(taken.get())) {
    run->stop.send(Unit{});
    run->tx.send(msg::Stop{});
  }
  // Destroyed here while the mutex is still held.
  taken.reset();
}

// Passes new settings to the analysis of a live capture as a message, in turn with the sample
// blocks. Without such a run they are dropped, as the next input_start brings its own.
void input_settings(GuitarIn& state, const analyzer::Settings& settings) {
  std::lock_guard lock(state.mutex);
  auto* run = dynamic_cast<Run*>(state.running.get());
  if (!run) return;
  log("settings " + analyzer::debug(settings));
  run->tx.send(msg::Settings{settings});
}

std::variant<std::vector<InputDevice>, std::string> audio_inputs() {
  auto backend = audio::backend();
  const std::optional<std::string> default_id = backend->default_input();
  auto listed = backend->devices();
  if (std::holds_alternative<std::string>(listed)) return error_of(listed);
  std::vector<InputDevice> out;
  for (const auto& d : std::get<0>(listed)) {
    // An entry without an id could not be passed back to input_start, so it is left out along with
    // the non-inputs.
    if (!d.input || d.id.empty()) continue;
    InputDevice e;
    e.id = d.id;
    e.name = d.description ? *d.description : d.display;
    auto cfg = backend->input_config(d.id);
    // A device whose configuration cannot be read stays in the list, shown with one channel.
    e.channels = std::holds_alternative<audio::Config>(cfg) ? std::get<audio::Config>(cfg).channels : 1;
    e.is_default = default_id && *default_id == d.id;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace guitar_in
