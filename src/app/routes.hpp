// Where the dispatcher hands the guitar-input and MIDI commands. The bodies
// live with their features; until a feature is built its routes answer
// that it is not built yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/state.hpp"
#include "common/args.hpp"
#include "host/host.hpp"

namespace app {

struct GuitarRoutes {
  // Readers of `settings` and `tone`; the bodies receive the accepted JSON.
  common::ValueCheck read_settings;
  common::ValueCheck read_tone;

  std::function<host::Answer(guitar_in::GuitarIn&, std::optional<std::string> device, std::uint16_t channel,
                             std::optional<bool> low_latency, const nlohmann::json& settings,
                             host::Channel on_event)>
      input_start;
  std::function<host::Answer(guitar_in::GuitarIn&)> input_stop;
  std::function<host::Answer(guitar_in::GuitarIn&, const nlohmann::json& settings)> input_settings;
  std::function<host::Answer()> audio_inputs;
  std::function<host::Answer(guitar_in::GuitarIn&, std::string path, std::uint16_t channel,
                             const nlohmann::json& settings, host::Channel on_event, std::optional<double> at)>
      input_start_file;
  std::function<host::Answer(bool enabled, std::optional<std::string> output, float volume_db,
                             const nlohmann::json& tone)>
      monitor_set;
  std::function<host::Answer()> audio_outputs;
  // Should answer monitor_latency_answer() of the monitor's shared block.
  std::function<host::Answer()> monitor_latency;
};

struct MidiRoutes {
  // `at`: the page's wall clock (ms since the epoch) that the delays count from;
  // `from`: a delay from which the list replaces what is queued.
  std::function<host::Answer(midi_out::MidiOut&, common::TimedMidi events, std::optional<double> at,
                             std::optional<double> from)>
      midi_send;
  std::function<host::Answer(midi_out::MidiOut&)> midi_panic;
  std::function<host::Answer(midi_out::MidiOut&, std::string name)> midi_select;
  std::function<host::Answer()> midi_outputs;
};

struct Routes {
  GuitarRoutes guitar;
  MidiRoutes midi;
};

// The guitar-input commands with their bodies in guitar_in.
GuitarRoutes guitar_routes();

// The program's routes: the guitar input's and the MIDI output's.
Routes program_routes();

// The MIDI commands' bodies in midi_out.
MidiRoutes midi_routes();

// The answer of monitor_latency: the latency while the monitor is on, else 0.0.
host::Answer monitor_latency_answer(bool on, float latency_ms);

}  // namespace app
