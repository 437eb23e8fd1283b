// The detector on notes rendered by FluidSynth from the General MIDI
// SoundFont: every guitar program and the fingered bass, scored against the
// notes that were played.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "fixtures.hpp"

namespace an = guitar_in::analyzer;

namespace {

an::Settings range(float low, float high) {
  an::Settings s;
  s.low_midi = low;
  s.high_midi = high;
  s.gate_db = -50.0f;
  s.power = an::Power::Auto;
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
    if (!fixtures::soundfont_available()) GTEST_SKIP() << "no SoundFont at " << fixtures::soundfont_path();
  }
};

TEST_F(Rendered, GuitarProgramsAndBass) {
  const Program programs[] = {
      {"nylon", 24, 40, 76, 0.55},      {"steel", 25, 40, 76, 0.30},     {"jazz", 26, 40, 76, 0.90},
      {"clean", 27, 40, 76, 0.90},      {"muted", 28, 40, 72, 0.90},     {"overdrive", 29, 40, 76, 0.80},
      {"distortion", 30, 40, 76, 0.60}, {"bass", 33, 28, 55, 0.55},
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
  EXPECT_GE(total.f1(), 0.75);
  EXPECT_LE(total.octave + total.wrong, 12);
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
      // Soft picking from silence: the attack's start, not a peak inside it.
      {"soft attacks, nylon", 24, line({52, 57, 62, 55, 59, 64}, 0.8, 0.8, 40), 6, 10.0},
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

}  // namespace
