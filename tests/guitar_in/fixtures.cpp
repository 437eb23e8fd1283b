/*
 * Makes audio whose notes are known, runs it through the analyzer and counts how well the two
 * agree. A Take carries the samples together with their true notes, either computed from sines and
 * noise or rendered by FluidSynth. detect feeds the samples to an Analyzer, notes_of reduces the
 * results to onsets and pitches, and score pairs these with the Take's notes. Onsets are sample
 * indexes throughout, so score needs the rate of the Take they came from. Random values come from
 * generators seeded by the caller, which makes a run repeatable.
 */
#include "fixtures.hpp"

#include <fluidsynth.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fixtures {
namespace an = guitar_in::analyzer;

// Adds to what `out` already holds, so notes can overlap and a power chord is two calls. Samples
// past the end of `out` are dropped. hz must be positive and below 0.45 of the rate: without a
// first harmonic, norm would be zero in the division below.
void add_pluck(std::vector<float>& out, std::uint64_t at, std::uint64_t length, float rate,
               float hz, float amp, std::uint32_t seed, double ramp_s) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  const double beta = 0.13;  // pluck position along the string
  const double tau1 = 1.2;   // seconds, fundamental's decay
  const std::uint64_t end = std::min<std::uint64_t>(at + length, out.size());
  // At least 1, because the ramp length is a divisor. At 44100 Hz the default 0.0001 s gives 4
  // samples, with gains 0, 0.25, 0.5 and 0.75.
  const std::uint64_t ramp = std::max<std::uint64_t>(static_cast<std::uint64_t>(ramp_s * rate), 1);
  const std::uint64_t fade = static_cast<std::uint64_t>(0.004 * rate);
  std::vector<double> a, w, ph, decay;
  // Stopping at 0.45 of the rate keeps every harmonic below half the rate, where it would alias.
  // At 44100 Hz a 1000 Hz note gets 19 harmonics, while low notes stop at 40.
  for (int h = 1; h * hz < 0.45 * rate && h <= 40; ++h) {
    // Harmonics with a node near the pluck point come out weak: h = 8 gives |sin(1.04 pi)| / 8,
    // about 0.016, against 0.397 for the fundamental.
    a.push_back(std::fabs(std::sin(M_PI * h * beta)) / h);
    w.push_back(2.0 * M_PI * h * hz / rate);
    ph.push_back(phase(rng));
    // Decay per sample. For h = 5 the time constant is 1.2 / 2.4 = 0.5 s, so the upper harmonics
    // die away first.
    decay.push_back(1.0 / (tau1 / (1.0 + 0.35 * (h - 1)) * rate));
  }
  // Dividing by the sum of the amplitudes bounds the sample by 2 * amp, whatever the number of
  // harmonics or their phases.
  double norm = 0.0;
  for (double v : a) norm += v;
  for (std::uint64_t p = at; p < end; ++p) {
    const double n = static_cast<double>(p - at);
    double v = 0.0;
    for (std::size_t h = 0; h < a.size(); ++h) v += a[h] * std::exp(-n * decay[h]) * std::sin(w[h] * n + ph[h]);
    double env = 1.0;
    if (p - at < ramp) env = static_cast<double>(p - at) / ramp;
    if (end - p < fade) env *= static_cast<double>(end - p) / fade;  // damped by the next pick
    out[p] += static_cast<float>(amp * env * v / norm * 2.0);
  }
}

void add_noise_burst(std::vector<float>& out, std::uint64_t at, std::uint64_t length, float rate,
                     float amp, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const std::uint64_t end = std::min<std::uint64_t>(at + length, out.size());
  // The burst falls to 1/e in 25 ms, about 1100 samples at 44100 Hz.
  const double decay = 1.0 / (0.025 * rate);
  float lp = 0.0f;
  for (std::uint64_t p = at; p < end; ++p) {
    // The weights 0.6 and 0.4 add up to 1, so the filtered noise stays within -1 to 1.
    lp = 0.6f * lp + 0.4f * noise(rng);  // a little darker than white
    out[p] += static_cast<float>(amp * std::exp(-static_cast<double>(p - at) * decay)) * lp * 2.0f;
  }
}

Take synth_take(const std::vector<SynthNote>& notes, float rate, std::uint32_t seed, double tail) {
  Take take;
  take.rate = rate;
  double end = 0.0;
  // The latest end is searched for because the notes may overlap or come in any order. With no
  // notes the take is just the tail.
  for (const auto& n : notes) end = std::max(end, n.at + n.length);
  take.samples.assign(static_cast<std::size_t>((end + tail) * rate), 0.0f);
  std::mt19937 rng(seed);
  std::normal_distribution<float> floor_noise(0.0f, 1e-4f);
  for (auto& s : take.samples) s = floor_noise(rng);
  // Each pluck or burst gets its own seed from this counter. The two strings of a power chord
  // therefore start with different phases.
  std::uint32_t k = seed * 7919u;
  for (const auto& n : notes) {
    const auto at = static_cast<std::uint64_t>(std::llround(n.at * rate));
    const auto len = static_cast<std::uint64_t>(n.length * rate);
    const float hz = an::midi_hz(static_cast<float>(n.midi));
    switch (n.kind) {
      case SynthNote::Pluck:
        add_pluck(take.samples, at, len, rate, hz, n.amp, ++k);
        take.notes.push_back({at, n.midi, false, false});
        break;
      case SynthNote::Power:
        add_pluck(take.samples, at, len, rate, hz, n.amp, ++k);
        add_pluck(take.samples, at, len, rate, an::midi_hz(static_cast<float>(n.midi + 7)), n.amp, ++k);
        // The truth names the root alone, although the fifth, 7 semitones up, sounds as loud.
        take.notes.push_back({at, n.midi, false, true});
        break;
      case SynthNote::Dead:
        add_noise_burst(take.samples, at, len, rate, n.amp, ++k);
        take.notes.push_back({at, 0, true, false});
        break;
    }
  }
  return take;
}

const char* soundfont_path() { return "/usr/share/sounds/sf2/default-GM.sf2"; }

// Tests that the path can be read, not that it holds a usable SoundFont; render_take may still
// throw.
bool soundfont_available() { return access(soundfont_path(), R_OK) == 0; }

std::string soundfont_missing() {
  return std::string("the General MIDI SoundFont ") + soundfont_path() +
         " cannot be read: install the Debian package fluid-soundfont-gm (make deps)";
}

Take render_take(int program, const std::vector<RenderNote>& notes, float rate, double tail) {
  return render_take_from(soundfont_path(), program, notes, rate, tail);
}

Take render_take_from(const char* soundfont, int program, const std::vector<RenderNote>& notes, float rate,
                      double tail) {
  // A null handler discards messages of that level for the whole process. Errors are still
  // reported.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_settings_setnum(settings, "synth.gain", 0.6);
  fluid_synth_t* synth = new_fluid_synth(settings);
  // The synth is deleted before the settings it was made from, here as at the end, and both are
  // released before the throw.
  if (!synth || fluid_synth_sfload(synth, soundfont, 1) == FLUID_FAILED) {
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    throw std::runtime_error(std::string("cannot load ") + soundfont);
  }
  fluid_synth_program_change(synth, 0, program);

  struct Ev {
    std::uint64_t at;
    bool on;
    int key, vel;
  };
  std::vector<Ev> evs;
  Take take;
  take.rate = rate;
  double end = 0.0;
  for (const auto& n : notes) {
    // Note-ons on 64-sample boundaries: the synthesiser renders in blocks of 64.
    const auto on = static_cast<std::uint64_t>(std::llround(n.at * rate / 64.0)) * 64;
    // With a rate of 44100, at = 0.3 and length = 0.4, note-on 13230 moves to 207 * 64 = 13248 and
    // note-off 30870 to 482 * 64 = 30848.
    const auto off = static_cast<std::uint64_t>(std::llround((n.at + n.length) * rate / 64.0)) * 64;
    for (int key : n.keys) {
      evs.push_back({on, true, key, n.velocity});
      evs.push_back({off, false, key, 0});
    }
    // The truth takes the moved onset, since that is where the sound starts. `keys` must not be
    // empty, and any chord is marked as power.
    take.notes.push_back({on, n.keys.front(), false, n.keys.size() > 1});
    end = std::max(end, n.at + n.length);
  }
  // When a key is struck again at the instant it is released, the release must go first, or it
  // would end the new note.
  std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
    return a.at != b.at ? a.at < b.at : (!a.on && b.on);  // offs first at the same instant
  });
  // A whole number of blocks, since the loop below writes 64 samples at a time without a bounds
  // check. For 1.3 s at 44100 Hz, 895.8 + 1 is cut to 896 blocks, or 57344 samples.
  const std::size_t total = static_cast<std::size_t>((end + tail) * rate / 64.0 + 1) * 64;
  take.samples.assign(total, 0.0f);
  std::vector<float> left(64), right(64);
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < total; pos += 64) {
    // Event times are multiples of 64, so each event is sent just before the block that begins at
    // its own sample.
    while (next < evs.size() && evs[next].at <= pos) {
      const auto& e = evs[next++];
      if (e.on)
        fluid_synth_noteon(synth, 0, e.key, e.vel);
      else
        fluid_synth_noteoff(synth, 0, e.key);
    }
    fluid_synth_write_float(synth, 64, left.data(), 0, 1, right.data(), 0, 1);
    for (std::size_t i = 0; i < 64; ++i) take.samples[pos + i] = 0.5f * (left[i] + right[i]);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return take;
}

// No key comes twice in a row, so `low` must be below `high` or the redraw would not end.
std::vector<RenderNote> melody(int low, int high, int count, std::uint32_t seed, double min_gap,
                               double max_gap) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> key(low, high);
  std::uniform_real_distribution<double> gap(min_gap, max_gap), hold(0.7, 0.95);
  std::uniform_int_distribution<int> vel(70, 115);
  std::vector<RenderNote> out;
  double t = 0.3;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    int k = key(rng);
    while (k == last) k = key(rng);
    last = k;
    const double g = gap(rng);
    // The hold factor is below 1, so each note ends before the next begins: a gap of 0.5 s held
    // for 0.8 sounds for 0.4 s. Braced initialisers are evaluated left to right, which fixes the
    // order of the draws and so the melody for a seed.
    out.push_back({t, g * hold(rng), {k}, vel(rng)});
    t += g;
  }
  return out;
}

// Keeps the order of the notes and drops the other kinds of result, such as Off.
std::vector<Detection> notes_of(const std::vector<an::Detected>& results) {
  std::vector<Detection> out;
  for (const auto& d : results)
    if (auto* n = std::get_if<an::Detected::Note>(&d)) out.push_back({n->onset, n->midi});
  return out;
}

std::vector<an::Detected> detect(const Take& take, const an::Settings& settings) {
  an::Analyzer detector(settings, take.rate);
  std::vector<an::Detected> out;
  for (std::size_t pos = 0; pos < take.samples.size(); pos += 256) {
    const std::size_t n = std::min<std::size_t>(256, take.samples.size() - pos);
    detector.push(std::span<const float>(take.samples.data() + pos, n), out);
  }
  // Both calls follow the last block: finish_pending gets the total sample count, then any note
  // that take_sounding returns is closed with an Off at that same position.
  detector.finish_pending(detector.sample_count(), out);
  if (auto s = detector.take_sounding()) out.push_back(an::Detected::Off{s->id, detector.sample_count()});
  return out;
}

double Score::precision() const { return detected ? double(exact + dead_ok) / detected : 0.0; }
double Score::recall() const { return truth ? double(exact + dead_ok) / truth : 0.0; }
// With 10 true notes, 8 detected and 6 exact, precision is 0.75, recall 0.6 and F1 0.667. Octave
// errors earn nothing.
double Score::f1() const {
  const double p = precision(), r = recall();
  return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}
double Score::median_onset_ms() const {
  if (onset_errors_ms.empty()) return 0.0;
  auto v = onset_errors_ms;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string Score::summary() const {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "truth %d, detected %d: exact %d, octave %d, wrong %d, dead-as-pitched %d, "
                "pitched-as-dead %d, dead ok %d, missed %d, extra %d; F1 %.3f, median onset error %.1f ms",
                truth, detected, exact, octave, wrong, dead_as_pitched, pitched_as_dead, dead_ok,
                missed, extra, f1(), median_onset_ms());
  return buf;
}

// Sums counts rather than ratios, so a combined F1 weighs every note equally, not every take.
Score& Score::operator+=(const Score& o) {
  truth += o.truth;
  detected += o.detected;
  exact += o.exact;
  octave += o.octave;
  wrong += o.wrong;
  dead_as_pitched += o.dead_as_pitched;
  pitched_as_dead += o.pitched_as_dead;
  dead_ok += o.dead_ok;
  missed += o.missed;
  extra += o.extra;
  onset_errors_ms.insert(onset_errors_ms.end(), o.onset_errors_ms.begin(), o.onset_errors_ms.end());
  return *this;
}

// Each detection is used at most once and each true note falls into one category, so the
// categories other than `extra` add up to `truth`. True notes choose in list order, so an earlier
// one can claim a detection that lies nearer to a later one.
Score score(const std::vector<TruthNote>& truth, const std::vector<Detection>& found, float rate,
            double tolerance_ms) {
  Score s;
  s.truth = static_cast<int>(truth.size());
  s.detected = static_cast<int>(found.size());
  std::vector<bool> used(found.size(), false);
  const double tol = tolerance_ms * rate / 1000.0;
  for (const auto& t : truth) {
    std::optional<std::size_t> best;
    double best_d = tol;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (used[i]) continue;
      // Converted before subtracting, because an unsigned difference would wrap when the detection
      // comes before the true onset.
      const double d = std::fabs(static_cast<double>(found[i].onset) - static_cast<double>(t.onset));
      // A distance of exactly the tolerance still matches, and of two equally near detections the
      // later in the list wins.
      if (d <= best_d) {
        best_d = d;
        best = i;
      }
    }
    if (!best) {
      ++s.missed;
      continue;
    }
    used[*best] = true;
    const auto& f = found[*best];
    s.onset_errors_ms.push_back(best_d * 1000.0 / rate);
    if (t.dead) {
      if (f.midi) ++s.dead_as_pitched; else ++s.dead_ok;
    } else if (!f.midi) {
      ++s.pitched_as_dead;
    } else if (*f.midi == t.midi) {
      ++s.exact;
    } else if ((*f.midi - t.midi) % 12 == 0) {
      // A difference of 0 was counted as exact above, so this means one or more whole octaves
      // either way: 28 for 40 gives -12, whose remainder is 0.
      ++s.octave;
    } else {
      ++s.wrong;
    }
  }
  for (bool u : used) s.extra += u ? 0 : 1;
  return s;
}

bool write_wav(const std::string& path, const Take& take) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(take.rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto n = static_cast<sf_count_t>(take.samples.size());
  const bool ok = sf_writef_float(f, take.samples.data(), n) == n;
  // sf_close comes first in the expression so that the file is closed even after a short write.
  return sf_close(f) == 0 && ok;
}

}  // namespace fixtures
