// Benchmark helper: renders the benchmark's takes with their truth lists, and
// scores a detector's note list against a truth list.
//
//   quorvalin-bench-take render DIR
//   quorvalin-bench-take score TRUTH NOTES (quorvalin|aubio) TOLERANCE_MS [RATE]
//
// score prints: truth detected exact octave wrong missed extra F1 median-onset-ms

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

// One row of the table: low and high bound the MIDI keys handed to the melody generator, and name
// becomes the file name of the take.
struct Program {
  const char* name;
  int program;  // General MIDI, 0-based
  int low, high;
};

// Guitar programs 25-31 and the fingered bass 34 (1-based numbering).
const Program kPrograms[] = {
    {"nylon", 24, 40, 76}, {"steel", 25, 40, 76},      {"jazz", 26, 40, 76},
    {"clean", 27, 40, 76}, {"muted", 28, 40, 72},      {"overdrive", 29, 40, 76},
    {"distortion", 30, 40, 76}, {"bass", 33, 28, 55},
};

// Writes a pair of files with the same stem. Onsets are divided by the take's rate, so the truth
// list is in seconds, which score() turns back into samples.
bool save(const std::string& dir, const std::string& name, const fixtures::Take& take) {
  if (!fixtures::write_wav(dir + "/" + name + ".wav", take)) return false;
  std::ofstream t(dir + "/" + name + ".truth");
  for (const auto& n : take.notes) t << static_cast<double>(n.onset) / take.rate << ' ' << n.midi << '\n';
  return static_cast<bool>(t);
}

// The seed goes up before each use, so the eight programs get 12 to 19 and every run asks for the
// same melodies. Inserting or reordering a program changes the seeds of those after it, and with
// them the takes.
int render(const std::string& dir) {
  const float rate = 44100.0f;
  std::uint32_t seed = 11;
  for (const auto& p : kPrograms) {
    auto take = fixtures::render_take(p.program, fixtures::melody(p.low, p.high, 30, ++seed), rate);
    if (!save(dir, p.name, take)) return 1;
    std::printf("%s %d %.3f\n", p.name, p.low, take.samples.size() / rate);
  }
  // One long take for the real-time factor.
  auto long_take = fixtures::render_take(27, fixtures::melody(40, 76, 160, 99, 0.2, 0.55), rate, 0.6);
  // Cuts the take or pads it with silence to exactly 60 s, 2646000 samples at this rate.
  long_take.samples.resize(static_cast<std::size_t>(60 * rate), 0.0f);
  // Drops truth notes that the cut removed or left with less than 4410 samples (0.1 s) of sound:
  // an onset at 2641600 stays, one at 2641601 goes. Only the back is looked at, so the notes must
  // be in onset order.
  while (!long_take.notes.empty() && long_take.notes.back().onset + 4410 > long_take.samples.size())
    long_take.notes.pop_back();
  if (!save(dir, "long", long_take)) return 1;
  std::printf("long 40 %.3f\n", long_take.samples.size() / rate);
  return 0;
}

int score(const std::string& truth_path, const std::string& notes_path, const std::string& format,
          double tolerance_ms, float rate) {
  // Both lists arrive in seconds and are rounded to the nearest sample by adding 0.5 before the
  // cast, which suits only times that are not negative.
  std::vector<fixtures::TruthNote> truth;
  {
    std::ifstream in(truth_path);
    double t;
    int m;
    while (in >> t >> m) truth.push_back({static_cast<std::uint64_t>(t * rate + 0.5), m});
  }
  std::vector<fixtures::Detection> found;
  std::ifstream in(notes_path);
  std::string line;
  // Read line by line, so a line that does not fit the format is skipped without losing those
  // after it.
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (format == "quorvalin") {
      std::string kind, pitch;
      double t;
      if (!(ls >> kind >> t >> pitch) || kind != "note") continue;
      // The pitch starts out empty and stays so for a "dead" note, which still counts as a
      // detection with an onset. Any other pitch must begin with a number, or std::stoi throws.
      fixtures::Detection d{static_cast<std::uint64_t>(t * rate + 0.5), std::nullopt};
      if (pitch != "dead") d.midi = std::stoi(pitch);
      found.push_back(d);
    } else {
      double midi, on;
      if (!(ls >> midi >> on)) continue;  // aubionotes: pitch onset offset
      // The pitch may be fractional and is rounded to the nearest key: 44.6 becomes 45.
      found.push_back({static_cast<std::uint64_t>(on * rate + 0.5), static_cast<int>(midi + 0.5)});
    }
  }
  auto s = fixtures::score(truth, found, rate, tolerance_ms);
  std::printf("%d %d %d %d %d %d %d %.4f %.2f\n", s.truth, s.detected, s.exact, s.octave, s.wrong,
              s.missed, s.extra, s.f1(), s.median_onset_ms());
  // Pushes the summary line out before the onset errors go to stderr, so it comes first when both
  // streams share one destination.
  std::fflush(stdout);
  for (double e : s.onset_errors_ms) std::fprintf(stderr, "%.3f\n", e);
  return 0;
}

}  // namespace

// A wrong command or argument count falls through to the usage text and exit code 2, apart from
// the 1 that a failed render returns.
int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "render") return render(a[1]);
  if ((a.size() == 5 || a.size() == 6) && a[0] == "score")
    return score(a[1], a[2], a[3], std::stod(a[4]), a.size() == 6 ? std::stof(a[5]) : 44100.0f);
  std::fprintf(stderr,
               "usage: quorvalin-bench-take render DIR | score TRUTH NOTES (quorvalin|aubio) TOLERANCE_MS [RATE]\n");
  return 2;
}
