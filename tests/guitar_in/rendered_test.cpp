// The detector on notes rendered by FluidSynth from the General MIDI
// SoundFont: every guitar program and the fingered bass, scored against the
// notes that were played.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "fixtures.hpp"

namespace an = guitar_in::analyzer;

namespace {

an::Settings range(float low, float high) {
  an::Settings s;
  s.low_midi = low;
  s.high_midi = high;
  return s;
}

struct Program {
  const char* name;
  int program;  // 0-based General MIDI program (25-31 and 34 counted from 1)
  int low, high;
  double f1_floor;
};

class Rendered : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixtures::soundfont_available()) << fixtures::soundfont_missing();
  }
};

// Renders `v` on steel strings: each note that `checked` picks (all, by
// default) is read within 50 ms of its onset as its lowest key.
void expect_read_as_themselves(const std::vector<fixtures::RenderNote>& v,
                               const std::function<bool(std::size_t)>& checked = nullptr) {
  auto take = fixtures::render_take(25, v, 44100.0f);
  auto ns = fixtures::notes_of(fixtures::detect(take, range(40, 88)));
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (checked && !checked(i)) continue;
    const double at = v[i].at * take.rate;
    auto near = std::find_if(ns.begin(), ns.end(), [&](const fixtures::Detection& d) {
      return std::fabs(double(d.onset) - at) < 0.05 * take.rate;
    });
    EXPECT_NE(near, ns.end()) << "note " << i << " on " << v[i].keys[0] << " at " << v[i].at;
    if (near != ns.end()) {
      EXPECT_EQ(near->midi, v[i].keys[0]) << "note " << i << " at " << v[i].at;
    }
  }
}

TEST_F(Rendered, GuitarProgramsAndBass) {
  const Program programs[] = {
      {"nylon", 24, 40, 76, 0.75},      {"steel", 25, 40, 76, 0.55},     {"jazz", 26, 40, 76, 0.95},
      {"clean", 27, 40, 76, 0.92},      {"muted", 28, 40, 72, 0.95},     {"overdrive", 29, 40, 76, 0.95},
      {"distortion", 30, 40, 76, 0.90}, {"bass", 33, 28, 55, 0.95},
  };
  fixtures::Score total;
  std::uint32_t seed = 11;
  for (const auto& p : programs) {
    auto take = fixtures::render_take(p.program, fixtures::melody(p.low, p.high, 30, ++seed), 44100.0f);
    auto settings = range(static_cast<float>(p.low), static_cast<float>(p.high + 12));
    auto s = fixtures::score(take.notes, fixtures::notes_of(fixtures::detect(take, settings)), take.rate);
    std::printf("%-10s %s\n", p.name, s.summary().c_str());
    EXPECT_GE(s.f1(), p.f1_floor) << p.name;
    EXPECT_LE(s.octave, 2) << p.name;
    EXPECT_LT(s.median_onset_ms(), 20.0) << p.name;
    total += s;
  }
  std::printf("%-10s %s\n", "all", total.summary().c_str());
  EXPECT_GE(total.f1(), 0.90);
  EXPECT_LE(total.octave + total.wrong, 13);
  EXPECT_LT(total.median_onset_ms(), 12.0);
}

TEST_F(Rendered, CleanGuitarAt48k) {
  auto take = fixtures::render_take(27, fixtures::melody(40, 76, 30, 14), 48000.0f);
  auto s = fixtures::score(take.notes, fixtures::notes_of(fixtures::detect(take, range(40, 88))), take.rate);
  std::printf("clean 48k  %s\n", s.summary().c_str());
  EXPECT_GE(s.f1(), 0.85);
  EXPECT_EQ(s.octave, 0);
  EXPECT_EQ(s.wrong, 0);
}

TEST_F(Rendered, DistortedPowerChordsReadAsTheirRoot) {
  std::vector<fixtures::RenderNote> chords;
  double t = 0.3;
  int roots[] = {40, 43, 45, 47, 40, 50, 48, 45, 43, 52, 42, 47};
  for (int r : roots) {
    chords.push_back({t, 0.4, {r, r + 7, r + 12}, 105});
    t += 0.5;
  }
  auto take = fixtures::render_take(30, chords, 44100.0f);
  auto results = fixtures::detect(take, range(40, 88));
  auto s = fixtures::score(take.notes, fixtures::notes_of(results), take.rate);
  int marked = 0;
  for (const auto& d : results)
    if (auto* n = std::get_if<an::Detected::Note>(&d)) marked += n->power;
  std::printf("power      %s; %d marked as chords\n", s.summary().c_str(), marked);
  // The patch's slow attack hides half the chords behind the ringing ones
  // (weak); those heard must be the root, not the octave below.
  EXPECT_GE(s.exact, 6);
  EXPECT_EQ(s.octave + s.wrong, 0);
  EXPECT_GE(marked, 4);
  EXPECT_EQ(s.extra, 0);
}

// Power chords picked softly while the single note before still rings: the
// partials that rose are the chord's own notes, and the reading stays its
// root rather than the octave or fifth above it.
TEST_F(Rendered, SoftChordsOverARingingNoteReadAsTheirRoot) {
  struct Case {
    const char* name;
    int program;
    int least_exact;  // of 12
    int most_octave;
  };
  // Some chords are lost to the ringing note (weak or read together with
  // it); those are left to other rules.
  const Case cases[] = {{"nylon", 24, 9, 1}, {"clean", 27, 9, 2}};
  for (const auto& c : cases) {
    std::vector<fixtures::RenderNote> v;
    double t = 0.3;
    const int notes[] = {57, 45, 62, 50, 64, 48};
    const int roots[] = {45, 52, 47, 43, 50, 41};
    for (int i = 0; i < 6; ++i) {
      v.push_back({t, 0.6, {notes[i]}, 100});
      v.push_back({t + 0.3, 0.3, {roots[i], roots[i] + 7, roots[i] + 12}, 60});
      t += 0.8;
    }
    auto take = fixtures::render_take(c.program, v, 44100.0f);
    auto s = fixtures::score(take.notes, fixtures::notes_of(fixtures::detect(take, range(40, 88))), take.rate);
    std::printf("%-16s %s\n", c.name, s.summary().c_str());
    EXPECT_GE(s.exact, c.least_exact) << c.name;
    EXPECT_LE(s.octave, c.most_octave) << c.name;
  }
}

TEST_F(Rendered, ChordsPickedSoftlyOverRingingChordsReadAsTheNewRoot) {
  // Steel strings: the window holds both chords and reads the ringing root,
  // the two chords' common period, or a chord a fifth under the ringing
  // root; the new root is what rose.
  struct Pair {
    int ringing, picked;
  };
  // A fourth up, a fifth down and a major seventh down (but for the low E)
  // are left to other rules: the new chord reads off or is not heard.
  const Pair pairs[] = {{49, 52}, {52, 47}, {50, 45}, {43, 47}, {48, 43}, {51, 40}};
  std::vector<fixtures::RenderNote> v;
  double t = 0.3;
  for (const auto& p : pairs) {
    v.push_back({t, 1.3, {p.ringing, p.ringing + 7, p.ringing + 12}, 92});
    v.push_back({t + 0.73, 0.6, {p.picked, p.picked + 7, p.picked + 12}, 55});
    t += 2.2;
  }
  // A phrase whose last chord's root hardly rises over its fifth, the one
  // before it let go: root, velocity, start and length. Only that chord is
  // checked: the soft one after a short chord is left to the onset rules,
  // the one picked again on its root to the re-pick rules.
  const double phrase[][4] = {{49, 92, 0.0, 0.49}, {52, 55, 0.726, 0.64}, {52, 100, 1.596, 0.394}, {47, 50, 2.232, 0.547}};
  for (const auto& c : phrase) {
    const int root = static_cast<int>(c[0]);
    v.push_back({t + c[2], c[3], {root, root + 7, root + 12}, static_cast<int>(c[1])});
  }
  expect_read_as_themselves(v, [&](std::size_t i) { return i < 2 * std::size(pairs) || i + 1 == v.size(); });
}

// Lines that only a pitch change, a soft attack's true start or a level
// that keeps ringing tell apart; each note of them must be heard.
TEST_F(Rendered, LegatoSoftAttacksAndSustains) {
  auto line = [](std::vector<int> keys, double gap, double hold, int velocity) {
    std::vector<fixtures::RenderNote> v;
    double t = 0.3;
    for (int k : keys) {
      v.push_back({t, gap * hold, {k}, velocity});
      t += gap;
    }
    return v;
  };
  struct Case {
    const char* name;
    int program;
    std::vector<fixtures::RenderNote> notes;
    int least_exact;
    double most_onset_ms;  // median
  };
  const Case cases[] = {
      // Each note held until the next is picked, no louder than the one before.
      {"tight legato, clean", 27, line({60, 62, 64, 65, 67, 65, 64, 62}, 0.22, 1.05, 90), 7, 12.0},
      // Faster, each note ringing into the next: the level hardly moves and
      // the lagged flux finds the picks.
      {"tight legato, steel", 25, line({55, 57, 59, 60, 62, 60, 59, 57}, 0.16, 1.2, 70), 7, 15.0},
      {"tight legato, overdrive", 29, line({57, 59, 60, 62, 64, 62, 60, 59}, 0.14, 1.3, 60), 7, 35.0},
      // Soft picking from silence: the attack's start, not a peak inside it.
      {"soft attacks, nylon", 24, line({52, 57, 62, 55, 59, 64}, 0.8, 0.8, 40), 6, 10.0},
      // Steps of a third and more on nylon, each note ringing into the
      // next: the window holds both and reads a chord on their common
      // root, where the partials that rose are the new note (two of the
      // notes are still lost to other causes).
      {"wide legato steps, nylon", 24,
       {{0.3, 0.2, {52}, 47}, {0.493, 0.221, {49}, 120}, {0.682, 0.133, {53}, 117}, {0.799, 0.146, {57}, 95},
        {0.941, 0.21, {58}, 88}, {1.146, 0.159, {60}, 78}, {1.296, 0.126, {55}, 47}, {1.409, 0.129, {50}, 80}},
       5, 12.0},
      // Long distorted sustains: no dead note from the ringing.
      {"sustains, distortion", 30, line({45, 50, 52, 47}, 1.6, 0.95, 110), 4, 20.0},
  };
  for (const auto& c : cases) {
    auto take = fixtures::render_take(c.program, c.notes, 44100.0f);
    auto found = fixtures::notes_of(fixtures::detect(take, range(40, 88)));
    auto s = fixtures::score(take.notes, found, take.rate);
    std::printf("%-26s %s\n", c.name, s.summary().c_str());
    EXPECT_GE(s.exact, c.least_exact) << c.name;
    EXPECT_LE(s.extra, 1) << c.name;
    EXPECT_LT(s.median_onset_ms(), c.most_onset_ms) << c.name;
    for (const auto& f : found) EXPECT_TRUE(f.midi) << c.name << ": a dead note at " << f.onset;
  }
}

TEST_F(Rendered, DetectToolPrintsWhatTheDetectorFinds) {
  namespace fs = std::filesystem;
  fs::create_directories(QUORVALIN_FIXTURE_DIR);
  const std::string wav = std::string(QUORVALIN_FIXTURE_DIR) + "/jazz.wav";
  auto take = fixtures::render_take(26, fixtures::melody(40, 76, 12, 5), 44100.0f);
  ASSERT_TRUE(fixtures::write_wav(wav, take));
  const auto settings = range(40, 88);
  auto expected = fixtures::notes_of(fixtures::detect(take, settings));
  ASSERT_FALSE(expected.empty());

  const std::string cmd = std::string(QUORVALIN_DETECT) + " " + wav +
                          R"( --channel 3 --settings '{"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"}' 2>/dev/null)";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::vector<std::pair<double, std::string>> notes;
  int levels = 0, offs = 0;
  char line[256];
  while (fgets(line, sizeof line, pipe.get())) {
    std::istringstream in(line);
    std::string kind, pitch;
    double t = 0;
    in >> kind >> t;
    if (kind == "note") {
      in >> pitch;
      notes.emplace_back(t, pitch);
    }
    levels += kind == "level";
    offs += kind == "off";
  }
  ASSERT_EQ(notes.size(), expected.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(notes[i].first, expected[i].onset / 44100.0, 1e-6);
    EXPECT_EQ(notes[i].second, expected[i].midi ? std::to_string(*expected[i].midi) : "dead");
  }
  EXPECT_GT(levels, 100);
  // A note replaced by the next onset gets no Off of its own.
  EXPECT_GE(offs, 1);
  EXPECT_LE(offs, static_cast<int>(notes.size()));

  const std::string bad = std::string(QUORVALIN_DETECT) + " " + wav + R"( --settings '{"lowMidi":40}' 2>&1)";
  std::unique_ptr<FILE, int (*)(FILE*)> err(popen(bad.c_str(), "r"), pclose);
  ASSERT_TRUE(err);
  std::string text;
  while (fgets(line, sizeof line, err.get())) text += line;
  EXPECT_NE(text.find("missing field `highMidi`"), std::string::npos) << text;
}


// The tool's output and exit status, stderr with it.
std::pair<int, std::string> run_tool(const std::string& args) {
  const std::string cmd = std::string(QUORVALIN_DETECT) + " " + args + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A mono float WAV with any rate in its header, written byte by byte.
void raw_wav(const std::string& path, std::uint32_t rate, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(rate);
  u32(rate * 4u);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::string fixture_path(const std::string& name) {
  std::filesystem::create_directories(QUORVALIN_FIXTURE_DIR);
  return std::string(QUORVALIN_FIXTURE_DIR) + "/" + name;
}

}  // namespace

TEST(DetectTool, NonFiniteSamplesAreSilence) {
  auto take = fixtures::synth_take({{0.3, 0.6, 45, 0.3f}, {1.1, 0.6, 52, 0.3f}, {1.9, 0.6, 45, 0.3f}}, 44100.0f, 5);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto silent = take;
  // single samples inside every note and a run of them
  for (std::size_t i = 22050; i < 110250; i += 997) {
    take.samples[i] = (i / 997) % 3 == 0 ? kNaN : (i / 997) % 3 == 1 ? kInf : -kInf;
    silent.samples[i] = 0.0f;
  }
  for (std::size_t i = 60000; i < 60300; ++i) {
    take.samples[i] = kNaN;
    silent.samples[i] = 0.0f;
  }
  const auto bad = fixture_path("non-finite.wav"), zeros = fixture_path("non-finite-as-zeros.wav");
  ASSERT_TRUE(fixtures::write_wav(bad, take));
  ASSERT_TRUE(fixtures::write_wav(zeros, silent));
  // the results, without the timing line
  auto results = [](std::string out) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
      if (line.rfind("detected ", 0) != 0) kept += line + "\n";
    return kept;
  };
  auto [bad_status, bad_text] = run_tool(bad);
  auto [zero_status, zero_text] = run_tool(zeros);
  const auto bad_out = results(bad_text), zero_out = results(zero_text);
  EXPECT_EQ(bad_status, 0);
  EXPECT_EQ(zero_status, 0);
  EXPECT_NE(zero_out.find("note "), std::string::npos) << zero_out;
  EXPECT_EQ(bad_out, zero_out);
  EXPECT_EQ(bad_out.find("nan"), std::string::npos);
  EXPECT_EQ(bad_out.find("inf"), std::string::npos);
}

TEST(DetectTool, ASampleRateNoAudioHasIsRefused) {
  std::vector<float> tone(4410);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2 * M_PI * 110.0 * i / 44100.0);
  const auto path = fixture_path("rate.wav");
  struct Case {
    std::uint32_t rate;
    bool refused;
  } cases[] = {{2147483648u, true}, {2147483647u, true}, {4000000u, true}, {768001u, true}, {999u, true},
               {1u, true},          {768000u, false},    {44100u, false},  {1000u, false}};
  for (const auto& c : cases) {
    raw_wav(path, c.rate, tone);
    auto [status, out] = run_tool(path);
    if (!c.refused) {
      EXPECT_EQ(status, 0) << c.rate << ": " << out;
      continue;
    }
    EXPECT_EQ(status, 1) << c.rate << ": " << out;
    // libsndfile refuses some rates itself; what it passes on is refused here
    const bool ours = out.find("Hz is not between 1000 and 768000 Hz") != std::string::npos;
    EXPECT_TRUE(ours || out.find(path + ": ") != std::string::npos) << c.rate << ": " << out;
    EXPECT_EQ(out.find("detected "), std::string::npos) << c.rate << ": " << out;
  }
}

TEST(DetectTool, AFileGoesThroughInBlocksNotWhole) {
  // 32 channels of 16-bit samples for 16 s: 49 MB on disk, 98 MB as floats.
  const auto path = fixture_path("wide.wav");
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 32;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> block(48000 * 32, 0);
  for (int second = 0; second < 16; ++second) {
    for (int i = 0; i < 48000; ++i)
      block[i * 32 + 3] = static_cast<short>(8000 * std::sin(2 * M_PI * 110.0 * i / 48000));
    ASSERT_EQ(sf_writef_short(f, block.data(), 48000), 48000);
  }
  sf_close(f);
  const auto size = std::filesystem::file_size(path);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(QUORVALIN_DETECT, QUORVALIN_DETECT, path.c_str(), "--channel", "3", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage use {};
  ASSERT_EQ(wait4(child, &status, 0, &use), child);
  std::filesystem::remove(path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Whole, the samples alone would take twice the file's size.
  EXPECT_LT(static_cast<std::uint64_t>(use.ru_maxrss) * 1024, size / 2)
      << use.ru_maxrss << " kB for " << size << " bytes";
}

// A nylon note picked over the release of a string ringing near two
// sevenths of it: the two read a common period under the lowest string,
// and what rose is the new note, not its octave.
TEST_F(Rendered, ANoteOverARingingOneNearTwoSeventhsOfItReadsAsItself) {
  std::vector<fixtures::RenderNote> v;
  double t = 0.3;
  const double gaps[] = {0.2, 0.26, 0.3};
  for (double gap : gaps) {
    v.push_back({t, 0.21, {51}, 101});
    v.push_back({t + gap, 0.26, {73}, 99});
    t += 1.2;
  }
  auto take = fixtures::render_take(24, v, 44100.0f);
  auto s = fixtures::score(take.notes, fixtures::notes_of(fixtures::detect(take, range(40, 88))), take.rate);
  std::printf("nylon 73/51     %s\n", s.summary().c_str());
  // One of the three still reads as the ringing note.
  EXPECT_GE(s.exact, 5);
  EXPECT_LE(s.octave + s.wrong, 1);
}

namespace {

// Pairs of a note picked hard and one picked over it while it rings, from
// 0.4 s on, `step` seconds apart.
struct OverRinging {
  double ring_len, pick_after, pick_len, step;
  int ring_velocity, pick_velocity;
};
std::vector<fixtures::RenderNote> picked_over_ringing(std::initializer_list<std::pair<int, int>> pairs,
                                                      const OverRinging& o) {
  std::vector<fixtures::RenderNote> v;
  double t = 0.4;
  for (const auto& [ringing, picked] : pairs) {
    v.push_back({t, o.ring_len, {ringing}, o.ring_velocity});
    v.push_back({t + o.pick_after, o.pick_len, {picked}, o.pick_velocity});
    t += o.step;
  }
  return v;
}

}  // namespace

TEST_F(Rendered, ASoftNoteOverARingingOneReadAsTheirCommonPeriodReadsAsItself) {
  // Steel strings, a minor third up: the window holds both notes and
  // repeats at a fifth of the ringing note's frequency, under the lowest
  // string, which the reading doubles into a note neither of them is.
  expect_read_as_themselves(picked_over_ringing({{60, 63}, {62, 65}}, {0.62, 0.88, 0.6, 2.5, 104, 45}));
}

TEST_F(Rendered, ANoteAnOctaveOrATwelfthOverARingingOneReadsAsItself) {
  // Steel strings: every partial of the new note is one of the ringing
  // note's, so the window repeats at the ringing note's period; the partials
  // that rose, and the fundamental that did not, tell.
  expect_read_as_themselves(picked_over_ringing({{61, 73}, {58, 77}, {64, 83}}, {0.236, 0.35, 0.216, 1.6, 112, 69}));
}
