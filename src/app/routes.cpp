/*
 * Fills the tables of functions through which commands reach the guitar input, the monitor and the
 * MIDI output, and converts what those return: success becomes null, an error text an error, and
 * data a JSON value. Settings and tone are parsed twice by the same function, first by a reader
 * that only accepts or rejects them, then by the body that uses the result.
 */
#include "app/routes.hpp"

#include <memory>

#include "midi_out/ports.hpp"
#include "guitar_in/input.hpp"
#include "guitar_in/monitor.hpp"
#include "guitar_in/shared.hpp"
#include "guitar_in/text.hpp"

namespace app {
namespace {

// Turns a throwing parser into a check: the parsed value is discarded, and a ReadError becomes the
// reason for the refusal. Other exceptions pass through to the caller.
template <typename Read>
common::ValueCheck reader(Read read) {
  return [read](const nlohmann::json& v) -> std::optional<std::string> {
    try {
      read(v);
      return std::nullopt;
    } catch (const guitar_in::ReadError& e) {
      return std::string(e.what());
    }
  };
}

host::Answer done(const std::optional<std::string>& error) {
  return error ? host::Answer::error(*error) : host::Answer::null();
}

// The variant holds either the items or an error text. The array is joined by hand from ready
// JSON: `out` is longer than its opening bracket once an item is in, which is when a comma is due.
// An empty list gives "[]".
template <typename T>
host::Answer list(const std::variant<std::vector<T>, std::string>& result) {
  if (auto* error = std::get_if<std::string>(&result)) return host::Answer::error(*error);
  std::string out = "[";
  for (const auto& d : std::get<0>(result)) {
    if (out.size() > 1) out += ',';
    out += to_json(d);
  }
  return host::Answer::value(out + "]");
}

// The sink owns the channel, so events can still be sent after the command that started the input
// has answered. It returns true whatever becomes of the send.
guitar_in::EventSink sink(host::Channel channel) {
  return [channel = std::move(channel)](const std::string& json) {
    channel.send(json);
    return true;
  };
}

}  // namespace

GuitarRoutes guitar_routes() {
  using namespace guitar_in;
  GuitarRoutes g;
  g.read_settings = reader([](const nlohmann::json& v) { analyzer::settings_from_json(v); });
  g.read_tone = reader([](const nlohmann::json& v) { monitor::tone_from_json(v); });
  g.input_start = [](GuitarIn& state, std::optional<std::string> device, std::uint16_t channel,
                     std::optional<bool> low_latency, const nlohmann::json& settings, host::Channel on_event) {
    return done(guitar_in::input_start(state, std::move(device), channel, low_latency,
                                       analyzer::settings_from_json(settings), sink(std::move(on_event))));
  };
  g.input_stop = [](GuitarIn& state) {
    guitar_in::stop(state);
    return host::Answer::null();
  };
  g.input_settings = [](GuitarIn& state, const nlohmann::json& settings) {
    guitar_in::input_settings(state, analyzer::settings_from_json(settings));
    return host::Answer::null();
  };
  g.audio_inputs = [] { return list(guitar_in::audio_inputs()); };
  g.input_start_file = [](GuitarIn& state, std::string path, std::uint16_t channel, const nlohmann::json& settings,
                          host::Channel on_event, std::optional<double> at) {
    return done(guitar_in::input_start_file(state, path, channel, analyzer::settings_from_json(settings),
                                            sink(std::move(on_event)), at));
  };
  g.monitor_set = [](bool enabled, std::optional<std::string> output, float volume_db, const nlohmann::json& tone) {
    return done(monitor::monitor_set(enabled, std::move(output), volume_db, monitor::tone_from_json(tone)));
  };
  g.audio_outputs = [] { return list(monitor::audio_outputs()); };
  // Both values are read from the shared block at the moment of asking, so the answer needs no
  // guitar state.
  g.monitor_latency = [] {
    return monitor_latency_answer(monitor::SHARED.playing(), monitor::SHARED.latency_ms.load());
  };
  return g;
}

Routes program_routes() {
  Routes r;
  r.guitar = guitar_routes();
  r.midi = midi_routes();
  return r;
}

MidiRoutes midi_routes() {
  MidiRoutes m;
  // Copying a std::function copies its captures. Holding the clock by shared_ptr makes every copy
  // of the routes place its lists with the same clock instead of one that drifts apart from the
  // others.
  auto clock = std::make_shared<midi_out::PageClock>();
  m.midi_send = [clock](midi_out::MidiOut& midi, common::TimedMidi events, std::optional<double> at, std::optional<double> from) {
    // The two clocks are read close together, so that `at`, a wall-clock time, can be placed on
    // the clock that midi_send schedules by.
    const auto now = midi_out::Clock::now();
    midi_out::midi_send(midi, std::move(events), clock->place(at, now, std::chrono::system_clock::now()), from);
    return host::Answer::null();
  };
  m.midi_panic = [](midi_out::MidiOut& midi) {
    midi_out::midi_panic(midi);
    return host::Answer::null();
  };
  m.midi_select = [](midi_out::MidiOut& midi, std::string name) {
    if (auto error = midi_out::midi_select(midi, std::move(name))) return host::Answer::error(*error);
    return host::Answer::null();
  };
  m.midi_outputs = [] { return host::Answer::value(midi_out::outputs_json(midi_out::midi_outputs())); };
  return m;
}

host::Answer monitor_latency_answer(bool on, float latency_ms) {
  // A latency left over from earlier playing is hidden while the monitor is off: a stored 12.5 is
  // answered as 12.5 when on and as 0.0 when off.
  return host::Answer::value(guitar_in::text::json_f32(on ? latency_ms : 0.0f));
}

}  // namespace app
