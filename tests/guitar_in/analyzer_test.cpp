// The note detector and its note reading, on seeded synthetic takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>

#include "fixtures.hpp"
#include "guitar_in/analyzer.hpp"

namespace an = guitar_in::analyzer;
using fixtures::SynthNote;

// Counts heap allocations made on this thread while armed.
namespace {
thread_local bool g_counting = false;
std::atomic<long> g_allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

an::Settings guitar(an::Power power = an::Power::Auto) {
  an::Settings s;
  s.power = power;
  return s;
}

template <typename T>
std::vector<T> only(const std::vector<an::Detected>& results) {
  std::vector<T> out;
  for (const auto& d : results)
    if (auto* v = std::get_if<T>(&d)) out.push_back(*v);
  return out;
}

std::vector<an::Detected::Note> notes(const std::vector<an::Detected>& r) { return only<an::Detected::Note>(r); }

void print(const std::vector<an::Detected>& results) {
  for (const auto& d : results)
    if (!std::holds_alternative<an::Detected::Level>(d)) std::printf("  %s\n", an::debug(d).c_str());
}

TEST(Detector, DurationsAndWindowLengthsFollowTheRate) {
  struct Case {
    float rate, low;
    unsigned hop;
    std::size_t read_len;
  };
  for (auto c : {Case{44100, 40, 119, 2332}, Case{48000, 40, 130, 2534}, Case{44100, 28, 119, 4600},
                 Case{48000, 28, 130, 5002}, Case{8000, 40, 64, 476}, Case{192000, 10, 512, 8192}}) {
    auto s = guitar();
    s.low_midi = c.low;
    an::Analyzer a(s, c.rate);
    EXPECT_EQ(a.hop(), c.hop) << c.rate;
    EXPECT_EQ(a.read_len(), c.read_len) << c.rate << " " << c.low;
  }
}

TEST(Detector, EmptyBlockAndTheFirstHop) {
  an::Analyzer a(guitar(), 44100.0f);
  std::vector<an::Detected> out;
  a.push({}, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(a.sample_count(), 0u);
  std::vector<float> zeros(1023, 0.0f);
  a.push(zeros, out);
  EXPECT_TRUE(out.empty());
  a.push(std::vector<float>{0.0f}, out);
  ASSERT_EQ(out.size(), 1u);
  auto level = std::get<an::Detected::Level>(out[0]);
  EXPECT_EQ(level.at, 1024u);
  EXPECT_EQ(level.db, -120.0f);
  EXPECT_EQ(level.hz, 0.0f);
}

TEST(Detector, SilenceGivesOnlyLevelsAtTheMeterInterval) {
  an::Analyzer a(guitar(), 44100.0f);
  std::vector<an::Detected> out;
  a.push(std::vector<float>(44100, 0.0f), out);
  ASSERT_FALSE(out.empty());
  // 1455 samples rounded up to whole hops of 119: every 13 hops.
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto* l = std::get_if<an::Detected::Level>(&out[i]);
    ASSERT_NE(l, nullptr) << an::debug(out[i]);
    EXPECT_EQ(l->at, 1024u + 1547u * i);
    EXPECT_EQ(l->db, -120.0f);
    EXPECT_EQ(l->hz, 0.0f);
  }
  EXPECT_EQ(out.size(), 28u);
}

TEST(Detector, MeterHearsTheFrequencyAboveTheGate) {
  an::Analyzer a(guitar(), 48000.0f);
  std::vector<float> x(48000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * std::sin(2 * M_PI * 110.0 * i / 48000.0);
  std::vector<an::Detected> out;
  a.push(x, out);
  auto levels = only<an::Detected::Level>(out);
  ASSERT_GT(levels.size(), 20u);
  int heard = 0;
  for (const auto& l : levels) {
    if (l.at < 8192) continue;
    EXPECT_NEAR(l.db, 10 * std::log10(0.02), 1.0);  // 512 samples are not whole periods
    EXPECT_NEAR(l.hz, 110.0f, 0.2f);
    ++heard;
  }
  EXPECT_GT(heard, 20);
}

TEST(Detector, PluckedNotesAcrossTheNeck) {
  std::vector<SynthNote> take;
  double t = 0.3;
  for (int m : {40, 43, 45, 47, 50, 52, 55, 57, 59, 60, 64, 67, 69, 71, 72, 76, 79, 81, 84}) {
    take.push_back({t, 0.42, m, 0.3f});
    t += 0.5;
  }
  auto fx = fixtures::synth_take(take, 44100.0f, 21);
  auto results = fixtures::detect(fx, guitar());
  auto s = fixtures::score(fx.notes, fixtures::notes_of(results), fx.rate);
  std::printf("synthetic plucks: %s\n", s.summary().c_str());
  int good_cents = 0;
  for (const auto& n : notes(results)) {
    if (!n.midi) continue;
    EXPECT_GE(n.clarity, 0.7f);
    EXPECT_FALSE(n.power);
    if (std::fabs(n.cents) < 3.0f) ++good_cents;
  }
  EXPECT_GE(s.exact, 16);
  EXPECT_EQ(s.octave, 0);
  EXPECT_EQ(s.wrong, 0);
  EXPECT_LE(s.extra, 1);
  EXPECT_LT(s.median_onset_ms(), 3.0);
  EXPECT_GE(good_cents, s.exact);
  // Every note gets its Off when the next one damps it, the last at the end.
  EXPECT_EQ(only<an::Detected::Off>(results).size(), notes(results).size());
}

TEST(Detector, AnIsolatedPluckInDetail) {
  auto fx = fixtures::synth_take({{0.5, 0.6, 45, 0.3f}}, 48000.0f, 4, 0.8);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 1u) << (print(results), "");
  const auto& n = ns[0];
  EXPECT_EQ(n.id, 1u);
  EXPECT_EQ(n.midi, 45);
  EXPECT_NEAR(n.onset, 24000.0, 48.0);
  EXPECT_NEAR(n.cents, 0.0f, 2.0f);
  EXPECT_GT(n.clarity, 0.95f);
  EXPECT_GT(n.strength, 10.0f);
  EXPECT_NEAR(n.level, -19.0f, 3.0f);
  auto offs = only<an::Detected::Off>(results);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].id, 1u);
  // The note is cut at 1.1 s: its end is heard within a few hops.
  EXPECT_GT(offs[0].at, 52800u);
  EXPECT_LT(offs[0].at, 52800u + 1024u + 4 * 130u);
}

TEST(Detector, NonFiniteSamplesDoNotDeafenTheRun) {
  auto fx = fixtures::synth_take({{1.0, 0.5, 52, 0.3f}}, 44100.0f, 8);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto broken = fx;
    broken.samples[5000] = bad;
    broken.samples[5001] = -bad;
    auto results = fixtures::detect(broken, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), 1u) << bad;
    EXPECT_EQ(ns[0].midi, 52);
    for (const auto& l : only<an::Detected::Level>(results)) ASSERT_TRUE(std::isfinite(l.db)) << l.at;
  }
}

TEST(Detector, PowerChordsByMode) {
  std::vector<SynthNote> take;
  double t = 0.3;
  for (int m : {40, 45, 43, 47}) {
    take.push_back({t, 0.45, m, 0.25f, SynthNote::Power});
    t += 0.5;
  }
  take.push_back({t, 0.45, 52, 0.3f, SynthNote::Pluck});
  auto fx = fixtures::synth_take(take, 44100.0f, 33);
  struct Case {
    an::Power mode;
    int chords_marked, single_marked;
  };
  for (auto c : {Case{an::Power::Auto, 4, 0}, Case{an::Power::Off, 0, 0}, Case{an::Power::Always, 4, 1}}) {
    auto results = fixtures::detect(fx, guitar(c.mode));
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), 5u) << an::debug(c.mode) << (print(results), "");
    int chords = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ns[i].midi, take[i].midi) << an::debug(c.mode) << " " << i;  // the root, not an octave below
      chords += ns[i].power;
    }
    EXPECT_EQ(chords, c.chords_marked) << an::debug(c.mode);
    EXPECT_EQ(ns[4].midi, 52);
    EXPECT_EQ(int(ns[4].power), c.single_marked) << an::debug(c.mode);
  }
}

TEST(Detector, DeadNotesWrittenOrIgnored) {
  std::vector<SynthNote> take = {{0.3, 0.45, 50, 0.3f}, {0.8, 0.12, 0, 0.3f, SynthNote::Dead},
                                 {1.3, 0.12, 0, 0.3f, SynthNote::Dead}, {1.8, 0.45, 55, 0.3f}};
  auto fx = fixtures::synth_take(take, 44100.0f, 12);

  auto written = fixtures::detect(fx, guitar());
  auto s = fixtures::score(fx.notes, fixtures::notes_of(written), fx.rate);
  std::printf("dead notes written: %s\n", s.summary().c_str());
  EXPECT_EQ(s.exact, 2);
  EXPECT_EQ(s.dead_ok, 2);
  EXPECT_EQ(s.extra, 0);
  for (const auto& n : notes(written))
    if (!n.midi) {
      EXPECT_EQ(n.cents, 0.0f);
      EXPECT_FALSE(n.power);
      EXPECT_LT(n.clarity, 0.7f);
    }
  // A dead note still ends with an Off of its own id.
  EXPECT_EQ(only<an::Detected::Off>(written).size(), 4u);

  auto settings = guitar();
  settings.dead = an::Dead::Ignore;
  auto ignored = fixtures::detect(fx, settings);
  auto ns = notes(ignored);
  ASSERT_EQ(ns.size(), 2u) << (print(ignored), "");
  EXPECT_EQ(ns[0].midi, 50);
  EXPECT_EQ(ns[1].midi, 55);
  auto unclear = only<an::Detected::Rejected>(ignored);
  int count = 0;
  for (const auto& r : unclear) count += r.reason == an::Reason::Unclear;
  EXPECT_EQ(count, 2);
  // Ids stay unique and in order: the ignored onsets used ids 2 and 3.
  EXPECT_EQ(ns[1].id, 4u);
}

TEST(Detector, TwoAttacksWithinTheMergeGapAreOneNote) {
  // A dead stroke 50 ms before a fretted note: one note, the pitch of the second.
  const SynthNote stroke{0.5, 0.05, 0, 0.12f, SynthNote::Dead}, fretted{0.55, 0.5, 57, 0.3f};
  auto fx = fixtures::synth_take({stroke, fretted}, 44100.0f, 17);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 1u) << (print(results), "");
  EXPECT_EQ(ns[0].id, 1u);
  EXPECT_NEAR(double(ns[0].onset), fx.notes[0].onset, 64.0);
  EXPECT_EQ(ns[0].midi, 57);
  EXPECT_TRUE(only<an::Detected::Rejected>(results).empty());
  EXPECT_EQ(only<an::Detected::Off>(results).size(), 1u);
  // The stroke alone is a dead note; merged, the note keeps the stroke's
  // strength and takes the louder level of the fretted attack.
  auto alone = notes(fixtures::detect(fixtures::synth_take({stroke}, 44100.0f, 17), guitar()));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].midi);
  EXPECT_EQ(ns[0].onset, alone[0].onset);
  EXPECT_GE(ns[0].strength, alone[0].strength);
  EXPECT_GT(ns[0].level, alone[0].level + 3.0f);
}

TEST(Detector, NoteAtTheVeryStartOfTheStream) {
  // Onset, pre-level and prior-level windows reach before position 0.
  fixtures::Take fx;
  fx.rate = 44100.0f;
  fx.samples.assign(44100, 0.0f);
  fixtures::add_pluck(fx.samples, 128, 30000, fx.rate, an::midi_hz(52.0f), 0.3f, 2);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 1u) << (print(results), "");
  EXPECT_EQ(ns[0].midi, 52);
  EXPECT_NEAR(double(ns[0].onset), 128.0, 64.0);
  EXPECT_TRUE(std::isfinite(ns[0].strength));
  EXPECT_GT(ns[0].strength, 20.0f);
}

TEST(Detector, QuietPluckAfterALoudSoundHasDiedAwayIsANote) {
  // The prior-level window of the second attack reaches before position 0
  // and sees the loud hum; but the hum is over before the pluck (its level
  // just before the attack is silence), so the quieter pluck is a note.
  fixtures::Take fx;
  fx.rate = 44100.0f;
  fx.samples.assign(44100, 0.0f);
  for (std::size_t i = 0; i < 1500; ++i) {
    fx.samples[i] = 0.9f * std::sin(2.0f * float(M_PI) * 110.0f * float(i) / fx.rate);
  }
  fixtures::add_pluck(fx.samples, 3600, 30000, fx.rate, an::midi_hz(52.0f), 0.2f, 4);
  auto results = fixtures::detect(fx, guitar());
  std::optional<an::Detected::Note> pluck;
  for (const auto& n : notes(results)) {
    if (std::abs(double(n.onset) - 3600.0) < 64.0) pluck = n;
    else EXPECT_LT(double(n.onset), 2000.0) << (print(results), "");
  }
  ASSERT_TRUE(pluck) << (print(results), "");
  EXPECT_EQ(pluck->midi, 52);
  EXPECT_GT(pluck->strength, 20.0f);
}

TEST(Detector, QuietAttackIsWeak) {
  // 30 dB under the loud note played before it, which has died away.
  auto fx = fixtures::synth_take({{0.3, 0.4, 57, 0.3f}, {1.5, 0.4, 52, 0.01f}}, 44100.0f, 5);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 1u) << (print(results), "");
  EXPECT_EQ(ns[0].midi, 57);
  auto rejected = only<an::Detected::Rejected>(results);
  ASSERT_EQ(rejected.size(), 1u) << (print(results), "");
  EXPECT_EQ(rejected[0].reason, an::Reason::Weak);
  EXPECT_FALSE(rejected[0].midi);
  EXPECT_EQ(rejected[0].clarity, 0.0f);
  EXPECT_NEAR(double(rejected[0].at), fx.notes[1].onset, 64.0);
  EXPECT_GT(rejected[0].strength, 20.0f);
  EXPECT_LT(rejected[0].level, ns[0].level - 24.0f);
  // The weak attack never became an onset: only the loud note ends.
  auto offs = only<an::Detected::Off>(results);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].id, ns[0].id);
}

TEST(Detector, ASoftFirstNoteIsANote) {
  // The typical level starts as a guess 35 dB over the gate; a player's
  // first notes may lie 30 dB under it. Until a note was heard only the
  // gate judges them, and after it the typical level does.
  auto fx = fixtures::synth_take({{0.5, 0.4, 52, 0.01f}, {1.2, 0.4, 55, 0.01f}}, 44100.0f, 5);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 2u) << (print(results), "");
  EXPECT_EQ(ns[0].midi, 52);
  EXPECT_EQ(ns[1].midi, 55);
  EXPECT_NEAR(double(ns[0].onset), fx.notes[0].onset, 64.0);
  EXPECT_LT(ns[0].level, guitar().gate_db + 35.0f - 24.0f);
  // Below the gate nothing is a note, first or not.
  auto gated = guitar();
  gated.gate_db = ns[0].level + 3.0f;
  EXPECT_TRUE(notes(fixtures::detect(fx, gated)).empty());
}

TEST(Detector, ALowNoteStartsWhereItsAttackBegins) {
  // Low notes out of silence, some with an attack of a few milliseconds:
  // the peaks of a low waveform rise far over the blocks just before them,
  // so the onset is the first block that rises over the period before it,
  // not a waveform peak further into the attack.
  struct Case {
    int midi;
    double ramp_ms;
  } cases[] = {{30, 2.0}, {40, 0.1}, {36, 8.0}, {40, 8.0}, {42, 5.0}, {45, 5.0}};
  for (const auto& c : cases) {
    fixtures::Take fx;
    fx.rate = 44100.0f;
    fx.samples.assign(44100, 0.0f);
    const std::size_t at = 13230;  // 0.3 s
    const double hz = an::midi_hz(static_cast<float>(c.midi));
    const double ramp = c.ramp_ms * 1e-3 * fx.rate;
    for (std::size_t i = at; i < at + 26460; ++i) {
      const double n = static_cast<double>(i - at), t = n / fx.rate;
      double v = 0.0;
      for (int h = 1; h <= 8; ++h) v += std::sin(2.0 * M_PI * h * hz * t + 0.7 * h) / h;
      fx.samples[i] = static_cast<float>(0.15 * std::min(1.0, n / ramp) * std::exp(-t / 0.8) * v);
    }
    auto s = guitar();
    s.low_midi = 28.0f;
    s.high_midi = 67.0f;
    auto results = fixtures::detect(fx, s);
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), 1u) << c.midi << " ramp " << c.ramp_ms << (print(results), "");
    EXPECT_EQ(ns[0].midi, c.midi);
    EXPECT_NEAR(double(ns[0].onset), double(at), 0.002 * fx.rate) << c.midi << " ramp " << c.ramp_ms;
  }
}

TEST(Detector, SamePitchPickedAgainBelowTheRetrigger) {
  // A second pick of the ringing A3, its strength (rise and pick's jump)
  // under a strict re-trigger setting: the first note sounds on.
  std::vector<SynthNote> take = {{0.3, 1.2, 57, 0.3f}};
  auto fx = fixtures::synth_take(take, 44100.0f, 40, 0.6);
  fixtures::add_pluck(fx.samples, 44100 * 8 / 10, 44100 * 7 / 10, 44100.0f, an::midi_hz(57.0f), 0.3f, 77);
  auto strict = guitar();
  strict.retrigger_db = 30.0f;
  auto results = fixtures::detect(fx, strict);
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 1u) << (print(results), "");
  EXPECT_EQ(ns[0].midi, 57);
  std::optional<an::Detected::Rejected> same;
  for (const auto& r : only<an::Detected::Rejected>(results))
    if (r.reason == an::Reason::SameNote) same = r;
  ASSERT_TRUE(same) << (print(results), "");
  EXPECT_EQ(same->midi, 57);
  EXPECT_LT(same->strength, strict.retrigger_db);
  // The first note sounds on: the one Off carries its id.
  auto offs = only<an::Detected::Off>(results);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].id, ns[0].id);

  // Asking less strength for a re-pick makes it a new note.
  auto s = guitar();
  s.retrigger_db = std::floor(same->strength) - 0.5f;
  s.pick_db = std::min(s.pick_db, s.retrigger_db);
  auto again = notes(fixtures::detect(fx, s));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].midi, 57);
}

TEST(Detector, ARePickOfTheRingingPitchIsANoteByItsPick) {
  // The string rings on at its level; a pick of the same pitch lifts the
  // level by little (a softer one by less than the least attack strength)
  // but starts the upper partials afresh. A swell of the same size is no pick.
  struct Case {
    const char* name;
    int midi;
    float amp;      // of the second pluck; the first is 0.3
    double ramp_s;  // its attack
    int at_tenths;  // its onset, in tenths of a second
    unsigned seed;  // of the take and of the second pluck
    std::size_t notes;
  } cases[] = {
      {"a pick of A3", 57, 0.3f, 0.0001, 8, 41, 2},
      {"a pick of low E", 40, 0.3f, 0.0001, 8, 41, 2},
      {"a pick of D4", 62, 0.3f, 0.0001, 8, 41, 2},
      {"a swell of A3", 57, 0.3f, 0.15, 8, 41, 1},
      {"a swell of low E", 40, 0.3f, 0.15, 8, 41, 1},
      {"a soft pick of A3", 57, 0.12f, 0.0001, 7, 42, 2},
      {"a softer pick of A3", 57, 0.09f, 0.0001, 7, 42, 2},
      {"a soft swell of A3", 57, 0.12f, 0.15, 7, 42, 1},
  };
  for (const auto& c : cases) {
    std::vector<SynthNote> take = {{0.3, 1.2, c.midi, 0.3f}};
    auto fx = fixtures::synth_take(take, 44100.0f, c.seed, 0.6);
    fixtures::add_pluck(fx.samples, 44100 * c.at_tenths / 10, 44100 * 7 / 10, 44100.0f,
                        an::midi_hz(static_cast<float>(c.midi)), c.amp, c.seed + 37, c.ramp_s);
    auto results = fixtures::detect(fx, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), c.notes) << c.name << (print(results), "");
    for (const auto& n : ns) EXPECT_EQ(n.midi, c.midi) << c.name;
    if (c.notes < 2) continue;
    EXPECT_NEAR(double(ns[1].onset), 44100.0 * c.at_tenths / 10, 0.01 * 44100.0) << c.name;
    EXPECT_GE(ns[1].strength, guitar().retrigger_db) << c.name;
  }
}

TEST(Detector, ARePickAfterTheLoudNoteWasDampedIsNotWeak) {
  // A loud A2 damped after a quarter second leaves the string ringing some
  // 16 dB under it; a pick then is softer than the loud note was 50 ms
  // before, but rises well over what still sounds just before it.
  std::vector<SynthNote> take = {{0.3, 0.25, 45, 0.3f}, {0.3, 1.5, 45, 0.045f}};
  auto fx = fixtures::synth_take(take, 44100.0f, 43, 0.6);
  fixtures::add_pluck(fx.samples, 44100 * 6 / 10, 44100 * 7 / 10, 44100.0f, an::midi_hz(45.0f), 0.1f, 80);
  auto results = fixtures::detect(fx, guitar());
  auto ns = notes(results);
  ASSERT_EQ(ns.size(), 2u) << (print(results), "");
  EXPECT_EQ(ns[1].midi, 45);
  EXPECT_NEAR(double(ns[1].onset), 44100.0 * 0.6, 0.01 * 44100.0);
  EXPECT_LT(ns[1].level, ns[0].level - 5.0f);
}

// A string of three partials rings from 0.3 s; at `at` it is picked again:
// over `fade` seconds its wave gives way to the same partials started afresh
// at another phase, `gain` times as loud as the ringing ones are then. At
// phase 0 and gain 1 the wave simply rings on.
fixtures::Take repicked_string(double at, double phase, double gain, double fade = 0.002) {
  const float rate = 44100.0f;
  const double hz = 220.0;
  const double amps[] = {0.2, 0.07, 0.03}, decays[] = {0.8, 0.5, 0.4};
  fixtures::Take fx;
  fx.rate = rate;
  fx.samples.assign(static_cast<std::size_t>(2.0 * rate), 0.0f);
  auto wave = [&](double t, double shift, double g) {
    double v = 0.0;
    for (int h = 0; h < 3; ++h)
      v += g * amps[h] * std::exp(-t / decays[h]) * std::sin(2.0 * M_PI * (h + 1) * hz * t + shift * (h + 1));
    return v;
  };
  const double ring_at = 0.3;
  for (std::size_t i = static_cast<std::size_t>(ring_at * rate); i < fx.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double old_v = wave(t - ring_at, 0.0, 1.0);
    const double mix = t < at ? 0.0 : std::min(1.0, (t - at) / fade);
    const double new_v = t < at ? 0.0 : wave(t - at, phase, gain * std::exp(-(at - ring_at) / decays[0]));
    fx.samples[i] = static_cast<float>(std::min(1.0, (t - ring_at) / 0.0005) * ((1.0 - mix) * old_v + mix * new_v));
  }
  return fx;
}

TEST(Detector, ARePickThatOnlyBreaksTheRingingPeriodIsANote) {
  // The re-pick of a string with no upper partials barely lifts the level
  // or the edge; what tells it is that the wave stops repeating its period.
  // A soft one, the old wave fading out as the new one comes in, neither
  // rises nor brings a fresh spectrum: only the break shows it.
  struct Case {
    const char* name;
    double phase, gain, fade;
    std::size_t notes;
  } cases[] = {
      {"a re-pick at a quarter period's phase, 2 dB up", M_PI / 2.0, 1.3, 0.002, 2},
      {"a re-pick at the opposite phase, 4 dB up", M_PI, 1.6, 0.002, 2},
      {"the string ringing on", 0.0, 1.0, 0.002, 1},
      {"a soft re-pick at a quarter period's phase, as loud as it rang", M_PI / 2.0, 1.0, 0.02, 2},
      {"a soft re-pick at the opposite phase, 1 dB down", M_PI, 0.9, 0.02, 2},
      {"a soft re-pick at a third of a period's phase, 2 dB down", 2.0 * M_PI / 3.0, 0.8, 0.015, 2},
      {"the string fading 2 dB and ringing on", 0.0, 0.8, 0.02, 1},
  };
  for (const auto& c : cases) {
    auto fx = repicked_string(0.9, c.phase, c.gain, c.fade);
    auto results = fixtures::detect(fx, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), c.notes) << c.name << (print(results), "");
    for (const auto& n : ns) EXPECT_EQ(n.midi, 57) << c.name;
    if (c.notes < 2) continue;
    EXPECT_NEAR(double(ns[1].onset), 44100.0 * 0.9, 0.01 * 44100.0) << c.name;
    EXPECT_GE(ns[1].strength, guitar().retrigger_db) << c.name;
  }
}

TEST(Detector, ANoteUnderARingingOneReadsAsWhatIsNew) {
  // Every partial of a note an octave or a twelfth above is one of the
  // ringing note's, so the two together read as the ringing pitch; the
  // partials that rose at the second pick are the new note's. The ringing
  // pitch itself picked again as softly is a new note by its pick's jump.
  // Under a ringing note a whole multiple of its frequency, a note reads as
  // their common period; a note over one ringing a fourth below reads as a
  // chord an octave under it. Either way it is what rose.
  struct Case {
    int ringing, picked;
    std::size_t notes;
  } cases[] = {{53, 65, 2}, {45, 64, 2}, {48, 60, 2}, {57, 57, 2}, {79, 51, 2}, {76, 52, 2}, {68, 73, 2}, {64, 69, 2}};
  for (const auto& c : cases) {
    std::vector<SynthNote> take = {{0.3, 1.4, c.ringing, 0.3f}};
    auto fx = fixtures::synth_take(take, 44100.0f, 50, 0.6);
    fixtures::add_pluck(fx.samples, 44100 * 8 / 10, 44100 * 9 / 10, 44100.0f,
                        an::midi_hz(static_cast<float>(c.picked)), 0.24f, 51);
    auto results = fixtures::detect(fx, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), c.notes) << c.picked << " over " << c.ringing << (print(results), "");
    EXPECT_EQ(ns[0].midi, c.ringing);
    if (c.notes < 2) continue;
    EXPECT_NEAR(double(ns[1].onset), 44100.0 * 0.8, 0.05 * 44100.0) << c.picked;
    EXPECT_EQ(ns[1].midi, c.picked) << c.picked << " over " << c.ringing << (print(results), "");
  }
}

TEST(Detector, ClarityZeroTakesTheFirstReadingEvenAboveTheRange) {
  // C4 just above a high limit of 59.3 (but inside the period search): its
  // readings have clarity 0.
  auto fx = fixtures::synth_take({{0.5, 0.4, 60, 0.3f}}, 44100.0f, 9);
  auto s = guitar();
  s.high_midi = 59.3f;
  auto strict_results = fixtures::detect(fx, s);
  // Unpitched but ringing on: no dead note, an unclear attack.
  EXPECT_TRUE(notes(strict_results).empty()) << (print(strict_results), "");
  auto unclear = only<an::Detected::Rejected>(strict_results);
  ASSERT_EQ(unclear.size(), 1u);
  EXPECT_EQ(unclear[0].reason, an::Reason::Unclear);
  EXPECT_EQ(unclear[0].clarity, 0.0f);
  s.clarity = 0.0f;
  auto lax = notes(fixtures::detect(fx, s));
  ASSERT_EQ(lax.size(), 1u);
  EXPECT_EQ(lax[0].midi, 60);
  EXPECT_EQ(lax[0].clarity, 0.0f);
}

TEST(Detector, EndOfInputClosesThePendingOnset) {
  // The take stops while the note's first reading window is still open: the
  // last window is read only when it holds more than 256 samples.
  auto fx = fixtures::synth_take({{0.5, 1.0, 50, 0.3f}}, 44100.0f, 14);
  const std::size_t onset = fx.notes[0].onset;
  struct Case {
    std::size_t keep;
    std::optional<int> midi;
  };
  for (auto c : {Case{900, std::nullopt}, Case{2000, 50}}) {
    auto cut = fx;
    cut.samples.resize(onset + c.keep);
    auto results = fixtures::detect(cut, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), 1u) << c.keep << (print(results), "");
    EXPECT_EQ(ns[0].midi, c.midi) << c.keep;
    // What sounds at the end gets its Off at the last position.
    ASSERT_TRUE(std::holds_alternative<an::Detected::Off>(results.back()));
    EXPECT_EQ(std::get<an::Detected::Off>(results.back()).at, onset + c.keep);
  }
}

TEST(Reading, WindowsOfSines) {
  const float rate = 44100.0f;
  an::Analyzer a(guitar(), rate);
  struct Case {
    double hz;
    float expect_hz;
    bool clear;
  };
  // Below 0.971 f(low) the frequency doubles until it is not; above
  // f(high + 0.5) the reading has no clarity.
  const Case cases[] = {{110.0, 110.0f, true}, {82.40689, 82.40689f, true}, {55.0, 110.0f, true},
                        {41.2, 82.4f, true},   {1318.5, 1318.5f, true},     {1380.0, 1380.0f, false}};
  for (const auto& c : cases) {
    std::vector<float> x(a.read_len());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(2 * M_PI * c.hz * i / rate);
    auto r = a.read(x);
    ASSERT_TRUE(r) << c.hz;
    EXPECT_NEAR(r->hz, c.expect_hz, c.expect_hz * 0.002) << c.hz;
    if (c.clear)
      EXPECT_GT(r->clarity, 0.95f) << c.hz;
    else
      EXPECT_EQ(r->clarity, 0.0f) << c.hz;
    EXPECT_FALSE(r->power) << c.hz;
  }
}

TEST(Reading, NonFiniteSamplesOfAWindowReadAsSilence) {
  const float rate = 44100.0f;
  an::Analyzer a(guitar(), rate);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, float>> bad;  // sample index and value
    bool all = false;
  } cases[] = {{"one NaN", {{300, kNaN}}},
               {"a run of infinities", {{100, kInf}, {101, -kInf}, {102, kInf}, {103, kNaN}}},
               {"every 97th sample", {}},
               {"nothing finite", {}, true}};
  for (auto& c : cases) {
    std::vector<float> x(a.read_len());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(2 * M_PI * 110.0 * i / rate);
    if (std::string(c.name) == "every 97th sample")
      for (std::size_t i = 0; i < x.size(); i += 97) c.bad.push_back({i, i % 2 ? kNaN : kInf});
    if (c.all)
      for (std::size_t i = 0; i < x.size(); ++i) c.bad.push_back({i, kNaN});
    auto silent = x;
    for (auto [i, v] : c.bad) {
      x[i] = v;
      silent[i] = 0.0f;
    }
    const auto want = a.read(silent);
    const auto got = a.read(x);
    ASSERT_EQ(got.has_value(), want.has_value()) << c.name;
    if (!want) continue;
    EXPECT_EQ(got->hz, want->hz) << c.name;
    EXPECT_EQ(got->clarity, want->clarity) << c.name;
    EXPECT_EQ(got->power, want->power) << c.name;
  }
}

TEST(Detector, PushDoesNotAllocate) {
  std::vector<SynthNote> take;
  for (int i = 0; i < 8; ++i) take.push_back({0.3 + 0.4 * i, 0.35, 45 + 3 * i, 0.3f, i == 5 ? SynthNote::Dead : SynthNote::Pluck});
  auto fx = fixtures::synth_take(take, 48000.0f, 3);
  an::Analyzer a(guitar(), 48000.0f);
  std::vector<an::Detected> out;
  out.reserve(4096);
  g_allocations = 0;
  g_counting = true;
  for (std::size_t pos = 0; pos < fx.samples.size(); pos += 256)
    a.push(std::span<const float>(fx.samples.data() + pos, std::min<std::size_t>(256, fx.samples.size() - pos)), out);
  a.finish_pending(a.sample_count(), out);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GE(notes(out).size(), 7u);
}

TEST(Detector, NewSettingsMeanANewDetectorThatCountsFromOne) {
  auto fx = fixtures::synth_take({{0.3, 0.4, 50, 0.3f}, {0.8, 0.4, 53, 0.3f}}, 44100.0f, 6);
  auto first = notes(fixtures::detect(fx, guitar()));
  auto second = notes(fixtures::detect(fx, guitar()));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(first[i].id, i + 1u);
    EXPECT_EQ(first[i].onset, second[i].onset);  // deterministic, plans included
    EXPECT_EQ(first[i].cents, second[i].cents);
  }
}

}  // namespace

namespace {

// A partial series on `out` from `at`: amplitude a_h for partial h of hz,
// each decaying with its own time constant (seconds).
void add_partials(std::vector<float>& out, std::size_t at, std::size_t len, float rate, double hz,
                  std::vector<std::pair<double, double>> partials) {
  for (std::size_t i = at; i < std::min(out.size(), at + len); ++i) {
    const double t = static_cast<double>(i - at) / rate;
    double v = 0.0;
    for (std::size_t h = 0; h < partials.size(); ++h)
      v += partials[h].first * std::exp(-t / partials[h].second) * std::sin(2.0 * M_PI * (h + 1) * hz * t + 0.3 * h);
    const double ramp = std::min(1.0, t / 0.0005);
    out[i] += static_cast<float>(ramp * v);
  }
}

// A plucked note whose pitch starts sharp and settles (a hard pick
// stretches the string), in semitones over `hz` at the start.
void add_glide(std::vector<float>& out, std::size_t at, std::size_t len, float rate, double hz, double sharp,
               double settle) {
  double phase = 0.0;
  for (std::size_t i = at; i < std::min(out.size(), at + len); ++i) {
    const double t = static_cast<double>(i - at) / rate;
    const double f = hz * std::exp2(sharp * std::exp(-t / settle) / 12.0);
    phase += 2.0 * M_PI * f / rate;
    const double v = std::sin(phase) + 0.4 * std::sin(2.0 * phase + 0.5) + 0.2 * std::sin(3.0 * phase + 1.0);
    out[i] += static_cast<float>(0.2 * std::min(1.0, t / 0.0005) * std::exp(-t / 0.8) * v);
  }
}

TEST(Detector, NotesThatTheLevelAndTheFirstWindowMiss) {
  const float rate = 44100.0f;
  struct Case {
    const char* name;
    std::function<void(fixtures::Take&)> make;
    int midi;
    double at;  // seconds
  };
  const Case cases[] = {
      // A high string with a low one ringing along at a fifth of its
      // frequency: the window repeats best at the low string's period.
      {"a high note over a string ringing at its fifth subharmonic",
       [&](fixtures::Take& fx) {
         add_partials(fx.samples, 13230, 30000, rate, an::midi_hz(77.0f), {{0.2, 0.8}, {0.06, 0.4}, {0.03, 0.3}});
         add_partials(fx.samples, 0, 44100, rate, an::midi_hz(77.0f) / 5.0,
                      {{0.05, 5.0}, {0.05, 5.0}, {0.04, 5.0}, {0.04, 5.0}});
       },
       77, 0.3},
      // The first window reads the attack's sharp pitch clearly; the note is
      // what the windows after it agree on.
      {"a hard pick's pitch glide",
       [&](fixtures::Take& fx) { add_glide(fx.samples, 13230, 30000, rate, an::midi_hz(62.0f), 2.0, 0.03); },
       62, 0.3},
  };
  for (const auto& c : cases) {
    fixtures::Take fx;
    fx.rate = rate;
    fx.samples.assign(static_cast<std::size_t>(1.8 * rate), 0.0f);
    c.make(fx);
    auto results = fixtures::detect(fx, guitar());
    std::optional<an::Detected::Note> near;
    for (const auto& n : notes(results))
      if (std::fabs(static_cast<double>(n.onset) / rate - c.at) < 0.05) near = n;
    if (!near) {
      ADD_FAILURE() << c.name << ": no note" << (print(results), "");
      continue;
    }
    EXPECT_EQ(near->midi, c.midi) << c.name << (print(results), "");
  }
}

// A held note with its pitch and level moving: vibrato (semitones at a
// rate), a bend up and back (semitones over its length) and tremolo (dB at
// a rate).
void add_moving(std::vector<float>& out, std::size_t at, std::size_t len, float rate, double hz, double vib,
                double vib_hz, double bend, double trem_db, double trem_hz) {
  double phase = 0.0;
  for (std::size_t i = at; i < std::min(out.size(), at + len); ++i) {
    const double t = static_cast<double>(i - at) / rate;
    const double u = t / (static_cast<double>(len) / rate);
    const double semis = vib * std::sin(2.0 * M_PI * vib_hz * t) + bend * std::sin(M_PI * u);
    phase += 2.0 * M_PI * hz * std::exp2(semis / 12.0) / rate;
    const double gain = std::pow(10.0, trem_db * 0.5 * (std::sin(2.0 * M_PI * trem_hz * t) - 1.0) / 20.0);
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase + 0.4 * h) / (h * h) * std::exp(-t * 0.6 * h);
    out[i] += static_cast<float>(0.25 * std::min(1.0, t / 0.0005) * gain * std::exp(-t / 1.5) * v);
  }
}

TEST(Detector, AHeldNoteThatMovesIsOneNote) {
  // No pick in any of them: the pick's jump must not make a note of a
  // vibrato, a bend or a tremolo.
  const float rate = 44100.0f;
  struct Case {
    const char* name;
    int midi;
    double vib, vib_hz, bend, trem_db, trem_hz;
  } cases[] = {
      {"plain sustain", 57, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"vibrato", 57, 0.4, 6.0, 0.0, 0.0, 0.0},
      {"wide fast vibrato, high", 76, 0.5, 8.0, 0.0, 0.0, 0.0},
      {"a quarter-tone bend", 52, 0.0, 0.0, 0.45, 0.0, 0.0},
      {"tremolo", 57, 0.0, 0.0, 0.0, 8.0, 6.0},
      {"tremolo, low", 40, 0.0, 0.0, 0.0, 8.0, 4.0},
      {"vibrato and tremolo", 64, 0.3, 5.5, 0.0, 6.0, 5.5},
  };
  for (const auto& c : cases) {
    fixtures::Take fx;
    fx.rate = rate;
    fx.samples.assign(static_cast<std::size_t>(2.5 * rate), 0.0f);
    add_moving(fx.samples, 13230, static_cast<std::size_t>(1.8 * rate), rate, an::midi_hz(static_cast<float>(c.midi)),
               c.vib, c.vib_hz, c.bend, c.trem_db, c.trem_hz);
    auto results = fixtures::detect(fx, guitar());
    auto ns = notes(results);
    ASSERT_EQ(ns.size(), 1u) << c.name << (print(results), "");
    EXPECT_EQ(ns[0].midi, c.midi) << c.name;
    EXPECT_NEAR(double(ns[0].onset), 13230.0, 0.005 * rate) << c.name;
  }
}

}  // namespace
