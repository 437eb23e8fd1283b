// Test takes with known notes: seeded synthetic plucked strings, power chords
// and dead-note noise bursts, and notes rendered by FluidSynth from the
// General MIDI SoundFont; and the scoring of detected notes against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guitar_in/analyzer.hpp"

namespace fixtures {

// Detection settings for a six-string guitar in standard tuning, as the page sends them.
inline guitar_in::analyzer::Settings guitar_settings() {
  return {};
}

struct TruthNote {
  std::uint64_t onset = 0;  // first sample of the note
  int midi = 0;             // root for a power chord; ignored for a dead note
  bool dead = false;
  bool power = false;
};

struct Take {
  float rate = 44100.0f;
  std::vector<float> samples;
  std::vector<TruthNote> notes;
};

// Ideal plucked string: harmonics |sin(pi h b)| / h with decays shortening
// up the series, an attack ramp (0.1 ms: a pick) and random phases from the
// seed.
void add_pluck(std::vector<float>& out, std::uint64_t at, std::uint64_t length, float rate,
               float hz, float amp, std::uint32_t seed, double ramp_s = 0.0001);
// Decaying white noise, as a muted string struck by the pick.
void add_noise_burst(std::vector<float>& out, std::uint64_t at, std::uint64_t length, float rate,
                     float amp, std::uint32_t seed);

struct SynthNote {
  double at = 0.0;  // seconds
  double length = 0.4;
  int midi = 40;
  float amp = 0.3f;
  enum Kind { Pluck, Power, Dead } kind = Pluck;
};
// Notes on a timeline with a seeded noise floor at about -80 dBFS.
Take synth_take(const std::vector<SynthNote>& notes, float rate, std::uint32_t seed,
                double tail = 0.5);

struct RenderNote {
  double at = 0.0;       // seconds; moved onto a 64-sample boundary
  double length = 0.4;   // note-on to note-off
  std::vector<int> keys;  // the root first; more than one key makes a chord
  int velocity = 100;
};
// FluidSynth render of one General MIDI program (0-based), reverb and chorus
// off. Throws std::runtime_error when the SoundFont cannot be loaded.
Take render_take(int program, const std::vector<RenderNote>& notes, float rate, double tail = 0.6);
// The same from another SoundFont file.
Take render_take_from(const char* soundfont, int program, const std::vector<RenderNote>& notes, float rate,
                      double tail = 0.6);
bool soundfont_available();
const char* soundfont_path();
// Why a test cannot run without it: it is a dependency, so its absence fails.
std::string soundfont_missing();

// A varied melodic line for a program: `count` notes between low and high.
std::vector<RenderNote> melody(int low, int high, int count, std::uint32_t seed,
                               double min_gap = 0.22, double max_gap = 0.6);

struct Detection {
  std::uint64_t onset = 0;
  std::optional<int> midi;  // none: dead
};
std::vector<Detection> notes_of(const std::vector<guitar_in::analyzer::Detected>& results);
// Runs a take through a fresh detector in 256-sample blocks, with the end of
// input handled as the analysis thread does.
std::vector<guitar_in::analyzer::Detected> detect(const Take& take,
                                                  const guitar_in::analyzer::Settings& settings);

struct Score {
  int truth = 0, detected = 0;
  int exact = 0, octave = 0, wrong = 0, dead_as_pitched = 0, pitched_as_dead = 0;
  int dead_ok = 0, missed = 0, extra = 0;
  std::vector<double> onset_errors_ms;  // matched notes
  double precision() const;
  double recall() const;
  double f1() const;  // exact pitch (and dead read as dead)
  double median_onset_ms() const;
  std::string summary() const;
  Score& operator+=(const Score& o);
};
// Greedy nearest-onset matching within `tolerance_ms`.
Score score(const std::vector<TruthNote>& truth, const std::vector<Detection>& found, float rate,
            double tolerance_ms = 50.0);

bool write_wav(const std::string& path, const Take& take);

}  // namespace fixtures
