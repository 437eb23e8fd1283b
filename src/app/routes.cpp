#include "app/routes.hpp"

#include "midi_out/ports.hpp"

namespace app {

Routes unbuilt_routes() {
  Routes r;
  const auto guitar = [](auto&&...) { return host::Answer::error(kGuitarNotBuilt); };
  r.guitar.input_start = guitar;
  r.guitar.input_stop = guitar;
  r.guitar.input_settings = guitar;
  r.guitar.audio_inputs = guitar;
  r.guitar.input_start_file = guitar;
  r.guitar.monitor_set = guitar;
  r.guitar.audio_outputs = guitar;
  r.guitar.monitor_latency = guitar;
  r.midi = midi_routes();
  return r;
}

MidiRoutes midi_routes() {
  MidiRoutes m;
  m.midi_send = [](midi_out::MidiOut& midi, TimedMidi events) {
    midi_out::midi_send(midi, std::move(events));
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
  return host::Answer::value(json_f32(on ? latency_ms : 0.0f));
}

}  // namespace app
