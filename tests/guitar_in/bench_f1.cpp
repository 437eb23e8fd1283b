// Benchmark helper: the note detector's F1 on every General MIDI guitar
// program and the fingered bass, rendered by FluidSynth from a SoundFont
// given on the command line. Each program plays single notes, re-picked
// notes, legato lines and power chords at varied tempo, velocity and overlap;
// the truth is the MIDI that was rendered. A note counts when its pitch
// matches and its onset is within the tolerance.
//
//   quorvalin-bench-f1 SOUNDFONT [--takes N] [--tolerance MS] [--dump DIR] [--why PROGRAM] [--aubio]
//                      [--wide] [--program PROGRAM]
//
// --why lists each missed or wrong note of one program with the detector's
// results near it, to see which rule lost it. --aubio scores aubionotes on
// the same takes beside it. --wide renders other takes, at wider tempo,
// velocity and legato overlap. --program runs one program alone. --dump
// writes each take's WAV and its notes (onset s, MIDI, velocity, length s).
//
// Prints a table per program (F1 and the recall of each kind of playing),
// the detector's speed in times real time (detection alone, in memory) and
// the median onset error of the matched notes.

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace an = guitar_in::analyzer;

namespace {

struct Program {
  const char* name;
  int program;  // General MIDI, 0-based
  int low, high;
  bool bass;
};

const Program kPrograms[] = {
    {"nylon", 24, 40, 81, false},     {"steel", 25, 40, 84, false},     {"jazz", 26, 40, 81, false},
    {"clean", 27, 40, 81, false},     {"overdrive", 29, 40, 81, false}, {"distortion", 30, 40, 79, false},
    {"bass", 33, 28, 55, true},
};

enum Kind { Single, Repicked, Legato, Chord, kKinds };

struct Section {
  Kind kind;
  double from, to;  // seconds
};

struct Plan {
  std::vector<fixtures::RenderNote> notes;
  std::vector<Section> sections;
};

// One take: a phrase of each kind, a second of silence between phrases.
// Wide takes stretch tempo, velocity and legato overlap further.
Plan plan(const Program& p, std::uint32_t seed, bool wide) {
  std::mt19937 rng(seed);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto key = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Plan out;
  double t = 0.4;
  const double tempo = wide ? uni(0.5, 1.6) : uni(0.75, 1.35);  // stretches every gap of the take
  auto vel = [&] { return wide ? key(30, 127) : key(45, 120); };
  const double overlap = wide ? 1.4 : 1.2;

  // Single notes, each ending before the next.
  double start = t;
  for (int i = 0; i < 6; ++i) {
    const double gap = uni(0.3, 0.7) * tempo;
    out.notes.push_back({t, gap * uni(0.5, 0.9), {key(p.low, p.high)}, vel()});
    t += gap;
  }
  out.sections.push_back({Single, start, t});
  t += 1.0;

  // Re-picked: the same pitch two to four times, then another.
  start = t;
  for (int group = 0; group < 2; ++group) {
    const int k = key(p.low, p.high);
    const int times = key(2, 4);
    for (int i = 0; i < times; ++i) {
      const double gap = uni(0.16, 0.4) * tempo;
      out.notes.push_back({t, gap * uni(0.85, 1.0), {k}, vel()});
      t += gap;
    }
  }
  out.sections.push_back({Repicked, start, t});
  t += 1.0;

  // Legato: steps of one to five semitones, each note held into the next.
  start = t;
  int k = key(p.low + 5, p.high - 5);
  for (int i = 0; i < 8; ++i) {
    const double gap = uni(0.12, 0.3) * tempo;
    out.notes.push_back({t, gap * uni(0.97, overlap), {k}, vel()});
    t += gap;
    int step = key(1, 5) * (key(0, 1) ? 1 : -1);
    if (k + step < p.low || k + step > p.high) step = -step;
    k += step;
  }
  out.sections.push_back({Legato, start, t});
  t += 1.0;

  // Power chords: root, fifth and octave, the root the truth.
  start = t;
  for (int i = 0; i < 5; ++i) {
    const double gap = uni(0.35, 0.7) * tempo;
    const int r = key(p.low, std::min(p.low + 15, p.high - 12));
    out.notes.push_back({t, gap * uni(0.6, 0.95), {r, r + 7, r + 12}, vel()});
    t += gap;
  }
  out.sections.push_back({Chord, start, t});
  return out;
}

an::Settings settings_for(const Program& p) {
  an::Settings s;
  s.low_midi = p.bass ? 28.0f : 40.0f;
  s.high_midi = p.bass ? 67.0f : 88.0f;
  return s;
}

std::vector<fixtures::TruthNote> between(const std::vector<fixtures::TruthNote>& v, double from, double to,
                                         float rate) {
  std::vector<fixtures::TruthNote> out;
  for (const auto& n : v)
    if (n.onset >= from * rate && n.onset < to * rate) out.push_back(n);
  return out;
}

std::vector<fixtures::Detection> between(const std::vector<fixtures::Detection>& v, double from, double to,
                                         float rate) {
  std::vector<fixtures::Detection> out;
  for (const auto& n : v)
    if (n.onset >= (from - 0.3) * rate && n.onset < (to + 0.3) * rate) out.push_back(n);
  return out;
}

// The detector's own processor time, so that a loaded machine does not count.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

const char* kind_name(const Plan& pl, double t) {
  static const char* names[] = {"single", "re-picked", "legato", "chord"};
  for (const auto& s : pl.sections)
    if (t >= s.from - 1e-6 && t < s.to) return names[s.kind];
  return "?";
}

// Each truth note without an exact match, and every result within 120 ms.
void explain(const Plan& pl, const fixtures::Take& take, const std::vector<an::Detected>& results, float rate,
             double tolerance) {
  const double tol = tolerance * rate / 1000.0;
  for (const auto& t : take.notes) {
    bool ok = false;
    for (const auto& d : results)
      if (auto* n = std::get_if<an::Detected::Note>(&d))
        ok = ok || (n->midi == t.midi && std::fabs(double(n->onset) - double(t.onset)) <= tol);
    if (ok) continue;
    std::printf("  miss %.3fs midi %d (%s)\n", t.onset / rate, t.midi, kind_name(pl, t.onset / rate));
    for (const auto& d : results) {
      if (std::holds_alternative<an::Detected::Level>(d)) continue;
      std::uint64_t at = 0;
      if (auto* n = std::get_if<an::Detected::Note>(&d)) at = n->onset;
      else if (auto* r = std::get_if<an::Detected::Rejected>(&d)) at = r->at;
      else continue;
      const double dt = (double(at) - double(t.onset)) * 1000.0 / rate;
      if (std::fabs(dt) <= 120.0) std::printf("      %+6.1fms %s\n", dt, an::debug(d).c_str());
    }
  }
  for (const auto& d : results) {
    auto* n = std::get_if<an::Detected::Note>(&d);
    if (!n) continue;
    bool ok = false;
    for (const auto& t : take.notes)
      ok = ok || (n->midi == t.midi && std::fabs(double(n->onset) - double(t.onset)) <= tol);
    if (!ok) std::printf("  extra %.3fs %s\n", n->onset / rate, an::debug(d).c_str());
  }
}

// aubionotes on a take written to a scratch file: its "pitch start end"
// lines are its notes.
std::vector<fixtures::Detection> aubio_notes(const fixtures::Take& take) {
  char path[] = "/tmp/quorvalin-bench-aubio-XXXXXX.wav";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  close(fd);
  std::vector<fixtures::Detection> out;
  if (fixtures::write_wav(path, take)) {
    const std::string cmd = std::string("aubionotes -i ") + path + " 2>/dev/null";
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
      char line[256];
      double m = 0, start = 0, end = 0;
      while (fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "%lf %lf %lf", &m, &start, &end) == 3)
          out.push_back({static_cast<std::uint64_t>(std::llround(start * take.rate)), static_cast<int>(std::lround(m))});
      pclose(pipe);
    }
  }
  unlink(path);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) {
    std::fprintf(stderr, "usage: quorvalin-bench-f1 SOUNDFONT [--takes N] [--tolerance MS] [--dump DIR]\n");
    return 2;
  }
  const std::string soundfont = a[0];
  int takes = 2;
  double tolerance = 50.0;
  std::string dump, why, only;
  bool aubio = false, wide = false;
  for (std::size_t i = 1; i < a.size(); i += 2) {
    if (a[i] == "--aubio" || a[i] == "--wide") {
      (a[i] == "--aubio" ? aubio : wide) = true;
      --i;
      continue;
    }
    if (i + 1 >= a.size()) break;
    if (a[i] == "--takes") takes = std::stoi(a[i + 1]);
    else if (a[i] == "--tolerance") tolerance = std::stod(a[i + 1]);
    else if (a[i] == "--dump") dump = a[i + 1];
    else if (a[i] == "--why") why = a[i + 1];
    else if (a[i] == "--program") only = a[i + 1];
  }
  const float rate = 44100.0f;

  std::printf("%-11s %5s %5s %5s %5s %5s %5s %6s  %s\n", "program", "notes", "found", "exact", "octave",
              "other", "F1", "onset", "recall: single re-picked legato chords");
  double audio = 0.0, busy = 0.0;
  fixtures::Score all;
  double worst = 1.0;
  std::vector<double> ours, theirs;
  fixtures::Score aubio_all;
  for (const auto& p : kPrograms) {
    if (!only.empty() && only != p.name) continue;
    fixtures::Score total, by_aubio;
    fixtures::Score kinds[kKinds];
    for (int n = 0; n < takes; ++n) {
      const auto pl = plan(p, (wide ? 500000u : 0u) + 1000u * static_cast<std::uint32_t>(p.program) + static_cast<std::uint32_t>(n), wide);
      fixtures::Take take;
      try {
        take = fixtures::render_take_from(soundfont.c_str(), p.program, pl.notes, rate);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvalin-bench-f1: %s\n", e.what());
        return 1;
      }
      const double t0 = cpu_seconds();
      const auto results = fixtures::detect(take, settings_for(p));
      busy += cpu_seconds() - t0;
      audio += take.samples.size() / rate;
      const auto found = fixtures::notes_of(results);
      total += fixtures::score(take.notes, found, rate, tolerance);
      if (aubio) by_aubio += fixtures::score(take.notes, aubio_notes(take), rate, tolerance);
      for (const auto& s : pl.sections)
        kinds[s.kind] += fixtures::score(between(take.notes, s.from, s.to, rate),
                                         between(found, s.from, s.to, rate), rate, tolerance);
      if (why == p.name || why == "all") {
        std::printf("== %s %d\n", p.name, n);
        explain(pl, take, results, rate, tolerance);
      }
      if (!dump.empty()) {
        const std::string base = dump + "/" + p.name + "-" + std::to_string(n);
        fixtures::write_wav(base + ".wav", take);
        std::ofstream out(base + ".truth");
        for (std::size_t i = 0; i < take.notes.size(); ++i)
          out << take.notes[i].onset / rate << ' ' << take.notes[i].midi << ' ' << pl.notes[i].velocity << ' '
              << pl.notes[i].length << '\n';
      }
    }
    std::printf("%-11s %5d %5d %5d %5d %5d %5.3f %4.1fms  ", p.name, total.truth, total.detected, total.exact,
                total.octave, total.wrong, total.f1(), total.median_onset_ms());
    for (const auto& k : kinds) std::printf(" %5.2f", k.recall());
    std::printf("\n");
    worst = std::min(worst, total.f1());
    all += total;
    ours.push_back(total.f1());
    theirs.push_back(by_aubio.f1());
    aubio_all += by_aubio;
  }
  std::printf("%-11s %5d %5d %5d %5d %5d %5.3f %4.1fms   lowest F1 %.3f\n", "all", all.truth, all.detected,
              all.exact, all.octave, all.wrong, all.f1(), all.median_onset_ms(), worst);
  std::printf("\nF1 within %.0f ms", tolerance);
  for (const auto& p : kPrograms) std::printf(" %10s", p.name);
  std::printf(" %10s\n%-16s", "all", "quorvalin");
  for (double f : ours) std::printf(" %10.3f", f);
  std::printf(" %10.3f\n", all.f1());
  if (aubio) {
    std::printf("%-16s", "aubionotes");
    for (double f : theirs) std::printf(" %10.3f", f);
    std::printf(" %10.3f\n", aubio_all.f1());
  }
  std::printf("speed: %.1f s of audio detected in %.3f s of processor time: %.0fx real time; median onset error %.1f ms\n", audio,
              busy, busy > 0 ? audio / busy : 0.0, all.median_onset_ms());
  return 0;
}
