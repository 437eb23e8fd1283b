#include "app/routes.hpp"

namespace app {

Routes unbuilt_routes() {
  Routes r;
  const auto guitar = [](auto&&...) { return host::Answer::error(kGuitarNotBuilt); };
  const auto midi = [](auto&&...) { return host::Answer::error(kMidiNotBuilt); };
  r.guitar.input_start = guitar;
  r.guitar.input_stop = guitar;
  r.guitar.input_settings = guitar;
  r.guitar.audio_inputs = guitar;
  r.guitar.input_start_file = guitar;
  r.guitar.monitor_set = guitar;
  r.guitar.audio_outputs = guitar;
  r.guitar.monitor_latency = guitar;
  r.midi.midi_send = midi;
  r.midi.midi_panic = midi;
  r.midi.midi_select = midi;
  r.midi.midi_outputs = midi;
  return r;
}

host::Answer monitor_latency_answer(bool on, float latency_ms) {
  return host::Answer::value(json_f32(on ? latency_ms : 0.0f));
}

}  // namespace app
