// The pitch routines: FFT plans and conventions, YIN, the spectrum and the
// harmonic test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "guitar_in/detector_math.hpp"
#include "guitar_in/pitch.hpp"

namespace pitch = guitar_in::pitch;

namespace {

std::vector<float> sine(std::size_t n, double period, double amp = 0.5, double phase = 0.3) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * M_PI * i / period + phase));
  return x;
}

TEST(Ffts, PlansAreCachedAndFollowTheConventions) {
  pitch::Ffts ffts;
  auto a = ffts.real_forward(1024);
  EXPECT_EQ(a, ffts.real_forward(1024));
  EXPECT_NE(static_cast<const void*>(a.get()), static_cast<const void*>(ffts.real_inverse(1024).get()));
  EXPECT_EQ(a->size(), 1024u);

  const std::size_t n = 64;
  pitch::ComplexBuffer real(n / 2 + 1), bins(n / 2 + 1);
  auto* x = reinterpret_cast<float*>(real.data());
  for (std::size_t i = 0; i < n; ++i) x[i] = i == 1 ? 1.0f : 0.0f;
  ffts.real_forward(n)->forward(x, bins.data());
  // Forward is e^-i: a delta at 1 gives X[k] = e^(-2 pi i k / N).
  EXPECT_NEAR(bins.data()[1].real(), std::cos(2 * M_PI / n), 1e-6);
  EXPECT_NEAR(bins.data()[1].imag(), -std::sin(2 * M_PI / n), 1e-6);
  ffts.real_inverse(n)->inverse(bins.data(), x);
  // No 1/N on the way back.
  EXPECT_NEAR(x[1], static_cast<float>(n), 1e-4);
  EXPECT_NEAR(x[0], 0.0f, 1e-4);
}

TEST(Ffts, PlanningFromSeveralThreadsIsSerialised) {
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      pitch::Ffts ffts;
      ffts.prepare(4096);
      auto x = sine(2048, 40.0 + t);
      auto r = pitch::yin(ffts, x, 2, 1000, 0.15f);
      ok[t] = r && std::fabs(r->period - (40.0f + t)) < 0.1f;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}

TEST(Difference, EqualsTheDirectSumWithoutWrapAround) {
  pitch::Ffts ffts;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(1024);
  for (auto& v : x) v = u(rng);
  // 1024 samples, 512 lags: W = 512 and the transform is 2048 long.
  auto d = pitch::difference(ffts, x, 512);
  ASSERT_EQ(d.size(), 512u);
  for (std::size_t tau : {0u, 1u, 2u, 100u, 311u, 511u}) {
    double direct = 0.0;
    for (std::size_t j = 0; j < 512; ++j) direct += double(x[j] - x[j + tau]) * double(x[j] - x[j + tau]);
    EXPECT_NEAR(d[tau], direct, 1e-3 * std::max(direct, 1.0)) << tau;
  }
}

TEST(Log1p, WithinTwoUnitsInTheLastPlaceOfTheLibrarysAndPassesInfinityAndNaN) {
  // Every octave the flux's magnitudes span, and the edges of the mantissa's
  // split at the square root of two.
  std::vector<float> xs = {0.0f, 1e-7f, 0.4142135f, 0.4142136f, 0.4142137f, 1.0f, 1e30f, 3e38f};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-25.0f, 25.0f);
  for (int i = 0; i < 20000; ++i) xs.push_back(std::exp(u(rng)));
  for (float x : xs) {
    const float want = std::log(1.0f + x);
    const float ulp = std::nextafter(want, INFINITY) - want;
    EXPECT_LE(std::fabs(guitar_in::analyzer::log_1p(x) - want), 2.0f * ulp) << x;
  }
  EXPECT_EQ(guitar_in::analyzer::log_1p(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(guitar_in::analyzer::log_1p(NAN)));
}

TEST(Yin, TooShortForTheLagRangeGivesNone) {
  pitch::Ffts ffts;
  auto x = sine(20, 5.0);
  EXPECT_FALSE(pitch::yin(ffts, x, 8, 10, 0.15f));  // T = 10 <= 8 + 2
  EXPECT_TRUE(pitch::yin(ffts, x, 7, 10, 0.9f));    // T = 10 > 7 + 2
  EXPECT_FALSE(pitch::yin(ffts, sine(6, 3.0), 0, 100, 0.15f));  // T = 3: lo 2 > hi 1
  EXPECT_FALSE(pitch::yin(ffts, {}, 0, 100, 0.15f));
}

TEST(Yin, SilenceGivesTheLowestLagWithAperiodicityOne) {
  pitch::Ffts ffts;
  std::vector<float> zeros(1024, 0.0f);
  struct Case {
    std::size_t tau_min;
    float threshold;
    float period;
  };
  for (auto c : {Case{5, 0.5f, 5.0f}, Case{0, 1.0f, 2.0f}, Case{30, 0.15f, 30.0f}}) {
    auto r = pitch::yin(ffts, zeros, c.tau_min, 600, c.threshold);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->period, c.period);
    EXPECT_EQ(r->aperiodicity, 1.0f);
  }
}

TEST(Yin, WholePeriodSines) {
  pitch::Ffts ffts;
  for (double p : {20.0, 50.0, 100.0, 200.0, 400.0, 535.0}) {
    auto r = pitch::yin(ffts, sine(2048, p), 10, 1000, 0.15f);
    ASSERT_TRUE(r) << p;
    EXPECT_NEAR(r->period, p, 0.05) << p;
    EXPECT_LT(r->aperiodicity, 0.01f) << p;
  }
  // Fractional periods land between lags.
  auto r = pitch::yin(ffts, sine(4096, 133.7), 10, 1000, 0.15f);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->period, 133.7, 0.1);
}

TEST(Yin, FirstDipBelowTheThresholdWinsOverADeeperLaterOne) {
  pitch::Ffts ffts;
  // Periodic at 2P = 200, nearly periodic at P = 100.
  std::vector<float> x(2048);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(std::sin(2 * M_PI * i / 100.0) + 0.2 * std::sin(2 * M_PI * i / 200.0 + 1.0));
  auto d = pitch::difference(ffts, x, 1000);
  std::vector<float> dn(d.size());
  float sum = 0.0f;
  dn[0] = 1.0f;
  for (std::size_t t = 1; t < d.size(); ++t) {
    sum += d[t];
    dn[t] = d[t] * t / sum;
  }
  ASSERT_LT(dn[100], 0.15f);
  ASSERT_LT(dn[200], dn[100]);
  auto near_p = pitch::yin(ffts, x, 10, 1000, 0.15f);
  ASSERT_TRUE(near_p);
  EXPECT_NEAR(near_p->period, 100.0f, 1.0f);
  // With the threshold between the two dips only the deeper one qualifies.
  auto near_2p = pitch::yin(ffts, x, 10, 1000, (dn[100] + dn[200]) / 2);
  ASSERT_TRUE(near_2p);
  EXPECT_NEAR(near_2p->period, 200.0f, 1.0f);
}

TEST(Yin, ShiftStaysWithinOneLag) {
  pitch::Ffts ffts;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int run = 0; run < 20; ++run) {
    std::vector<float> x(600);
    for (auto& v : x) v = u(rng);
    auto r = pitch::yin(ffts, x, 4, 250, 0.15f);
    ASSERT_TRUE(r);
    EXPECT_GE(r->period, 3.0f);
    EXPECT_LE(r->period, 300.0f - 2.0f + 1.0f);
    EXPECT_GT(r->aperiodicity, 0.15f);  // noise has no dip below the threshold
  }
}

TEST(Spectrum, SizesAndEmptyInputs) {
  pitch::Ffts ffts;
  struct Case {
    std::size_t len;
    std::size_t mags;
  };
  for (auto c : {Case{1000, 2048}, Case{1024, 2048}, Case{1025, 4096}, Case{1100, 4096}, Case{2332, 8192}}) {
    pitch::Spectrum s(ffts, sine(c.len, 37.0), 48000.0f);
    EXPECT_EQ(s.mags.size(), c.mags) << c.len;
    EXPECT_EQ(s.bin_hz, 48000.0f / (2 * c.mags)) << c.len;
  }
  pitch::Spectrum one(ffts, std::vector<float>{0.8f}, 48000.0f);  // window value 0
  pitch::Spectrum none(ffts, std::vector<float>{}, 48000.0f);
  for (const auto* s : {&one, &none}) {
    ASSERT_EQ(s->mags.size(), 2048u);
    EXPECT_EQ(s->bin_hz, 11.71875f);
    for (float m : s->mags) ASSERT_EQ(m, 0.0f);
  }
}

TEST(Spectrum, HannPeakOfABinCentredSine) {
  pitch::Ffts ffts;
  const float rate = 44100.0f;
  const double hz = 100 * rate / 4096.0;  // bin 100
  auto x = sine(1000, rate / hz, 1.0);
  pitch::Spectrum s(ffts, x, rate);
  std::size_t peak = 0;
  for (std::size_t k = 1; k < s.mags.size(); ++k)
    if (s.mags[k] > s.mags[peak]) peak = k;
  EXPECT_EQ(peak, 100u);
  // Hann's coherent gain is one half: amplitude A gives A * L / 4.
  EXPECT_NEAR(s.mags[peak], 1000 / 4.0, 10.0);
}

// A spectrum of harmonic partials on the real routine.
pitch::Spectrum partials(pitch::Ffts& ffts, const std::vector<std::pair<double, double>>& hz_amp, float rate) {
  std::vector<float> x(4096, 0.0f);
  for (auto [hz, amp] : hz_amp)
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += static_cast<float>(amp * std::sin(2 * M_PI * hz * i / rate));
  return pitch::Spectrum(ffts, x, rate);
}

TEST(Classify, NotesChordsAndTheLowestNote) {
  pitch::Ffts ffts;
  const float rate = 48000.0f;
  const float e2 = 82.40689f;
  // A played A2 with falling harmonics.
  auto note = partials(ffts, {{110, 1}, {220, 0.5}, {330, 0.33}, {440, 0.25}, {550, 0.2}, {770, 0.14}}, rate);
  auto r = pitch::classify(note, 110.0f, e2);
  EXPECT_FALSE(r.power);
  EXPECT_EQ(r.hz, 110.0f);
  // A2 power chord (root, fifth, octave): YIN's common period is an octave
  // below the root.
  auto chord = partials(ffts, {{110, 1}, {165, 0.8}, {220, 0.6}, {330, 0.4}, {440, 0.3}}, rate);
  r = pitch::classify(chord, 55.0f, e2);
  EXPECT_TRUE(r.power);
  EXPECT_EQ(r.hz, 110.0f);
  // A played D3 whose fundamental and fifth partial hardly sound: its
  // seventh says it is no chord on D4.
  auto faint = partials(ffts, {{146.8, 0.5}, {293.7, 1.8}, {440.5, 4.4}, {587.3, 2}, {734.2, 0.15}, {1027.8, 1.2}}, rate);
  r = pitch::classify(faint, 146.8f, e2);
  EXPECT_FALSE(r.power);
  EXPECT_EQ(r.hz, 146.8f);
  // Below the lowest expected note the frequency doubles whatever the spectrum.
  r = pitch::classify(note, 55.0f, 110.0f);
  EXPECT_EQ(r.hz, 110.0f);
  r = pitch::classify(partials(ffts, {{60, 1}, {180, 0.5}, {300, 0.3}}, rate), 60.0f, 70.0f);
  EXPECT_EQ(r.hz, 120.0f);
  // Nothing heard at all, at or above the lowest note: not a note.
  pitch::Spectrum zero(ffts, std::vector<float>(1000, 0.0f), rate);
  r = pitch::classify(zero, 100.0f, e2);
  EXPECT_FALSE(r.power);
  EXPECT_EQ(r.hz, 200.0f);
}

// A spectrum of partials (Hz, level), what it was read as, and the root it holds.
struct RootCase {
  const char* name;
  std::vector<std::pair<double, double>> partials;
  float read, root;
};
constexpr float kRate = 48000.0f;
constexpr float kE2 = 82.40689f;

// A power chord read an octave off is put back on its root by the partials
// only the right chord holds; a reading on the right root stays.
TEST(ChordRoot, OctaveOffReadingsAndTheRightOnes) {
  pitch::Ffts ffts;
  const RootCase cases[] = {
      // A2 with a soft fifth under a loud octave, read as a chord on A3.
      {"root taken for the octave below", {{110, 0.5}, {165, 0.35}, {220, 1}, {330, 0.5}, {440, 0.6}}, 220, 110},
      // E2 on a low string whose root hardly sounds: its fifth B2 is as
      // loud as E3, which no chord on E3 holds.
      {"E2 with a faint root under its fifth",
       {{82.4, 0.04}, {123.5, 0.2}, {164.8, 0.17}, {247.2, 1}, {329.6, 0.35}, {494.4, 0.2}}, 164.8f, 82.4f},
      // A distorted E3 with faint E2 and B2 beside it stays.
      {"distorted E3 over faint E2 and B2",
       {{82.4, 0.04}, {123.5, 0.19}, {164.8, 1}, {247.2, 0.58}, {329.6, 0.97}}, 164.8f, 164.8f},
      {"a chord on A3 itself", {{220, 1}, {330, 0.7}, {440, 0.6}, {660, 0.4}, {880, 0.3}}, 220, 220},
      // E3 through distortion: its difference tone fills in E2, the period
      // four times E3's, and the harmonic test reads a chord on E2.
      {"distorted E3 read on E2",
       {{82.4, 0.05}, {164.8, 1}, {247.2, 0.6}, {329.6, 0.5}, {494.4, 0.3}, {659.3, 0.3}}, 82.4f, 164.8f},
      // A clean A2 whose root and fifth are soft beside the octave: the
      // root's fifth partial or the fifth's third still sound.
      {"soft A2 with its fifth partial",
       {{110, 0.15}, {165, 0.15}, {220, 1}, {330, 1.5}, {440, 0.8}, {495, 0.3}, {550, 0.45}, {660, 0.5}}, 110, 110},
      {"soft A2 with its fifth's third",
       {{110, 0.15}, {165, 0.15}, {220, 1}, {330, 1.5}, {440, 0.8}, {495, 1.2}, {660, 0.5}}, 110, 110},
      // E3 with a soft root beside its octave over faint partials an octave
      // down: the chord's loudest note, not its root, is the measure.
      {"soft E3 root over faint E2 and B2",
       {{82.4, 0.24}, {123.5, 0.21}, {164.8, 0.96}, {247.2, 0.9}, {329.6, 3}, {494.4, 1}}, 164.8f, 164.8f},
      // Nothing an octave down below the lowest string.
      {"E2 chord at the lowest string", {{82.4, 0.5}, {123.5, 0.4}, {164.8, 1}, {247.2, 0.5}, {329.6, 0.4}}, 82.4f,
       82.4f},
  };
  for (const auto& c : cases) {
    const float got = pitch::chord_root(partials(ffts, c.partials, kRate), c.read, kE2);
    EXPECT_NEAR(got, c.root, 0.01f) << c.name;
  }
  pitch::Spectrum zero(ffts, std::vector<float>(1000, 0.0f), kRate);
  EXPECT_EQ(pitch::chord_root(zero, 110.0f, kE2), 110.0f);
}

// A power chord whose fifth outsounds its root is read as the fifth alone;
// the root two thirds below it, which no single note holds, tells.
TEST(FifthRoot, AChordReadAsItsFifth) {
  pitch::Ffts ffts;
  const RootCase cases[] = {
      {"A2 chord under a loud E3", {{110, 0.6}, {165, 1}, {220, 0.5}, {330, 0.4}, {440, 0.1}}, 165, 110},
      {"a root as loud as its fifth", {{110, 1}, {165, 1}, {220, 0.5}, {330, 0.4}}, 165, 110},
      {"a single E3", {{164.8, 1}, {329.6, 0.5}, {494.4, 0.3}, {659.3, 0.2}}, 164.8f, 0},
      {"a faint partial under a single E3", {{110, 0.3}, {164.8, 1}, {329.6, 0.5}, {494.4, 0.3}}, 164.8f, 0},
      // The root would lie under the lowest string: B2 is E2's fifth
      // partial's octave, not a chord's fifth.
      {"below the lowest string", {{82.4, 0.5}, {123.5, 1}, {247, 0.4}}, 110.0f, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(pitch::fifth_root(partials(ffts, c.partials, kRate), c.read, kE2), c.root, 0.01f) << c.name;
}

TEST(Rose, APartialRisenSixDecibels) {
  pitch::Ffts ffts;
  const float rate = 48000.0f;
  const auto before = partials(ffts, {{110, 0.3}, {164.8, 1}}, rate);
  struct Case {
    const char* name;
    double now;
    bool rose;
  };
  const Case cases[] = {{"picked", 1.0, true}, {"just over twice", 0.65, true}, {"ringing on", 0.3, false},
                        {"fading", 0.1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(pitch::rose(partials(ffts, {{110, c.now}, {164.8, 1}}, rate), before, 110.0f), c.rose) << c.name;
}

// A note an octave or a twelfth over a ringing one raises only the ringing
// note's partials that are its own; a re-pick raises the fundamental too.
TEST(RoseAlone, TheOctaveOrTwelfthOverARingingNote) {
  pitch::Ffts ffts;
  const auto before = partials(ffts, {{220, 1}, {440, 1.3}, {660, 1.5}, {880, 0.8}, {1320, 0.3}}, kRate);
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> rise;
    int h;
  };
  const Case cases[] = {
      {"the octave picked", {{440, 0.6}, {880, 0.2}}, 2},
      {"the octave's second partial risen most", {{440, 0.2}, {880, 1.2}}, 2},
      {"the twelfth picked", {{660, 0.6}, {1320, 0.1}}, 3},
      {"the ringing note picked again", {{220, 0.5}, {440, 0.4}, {660, 0.3}}, 0},
      {"the octave beside a risen fundamental", {{220, 0.3}, {440, 0.6}, {880, 0.2}}, 0},
      {"a wobble far under the ringing partials", {{440, 0.1}}, 0},
      {"nothing risen", {}, 0},
  };
  for (const auto& c : cases) {
    const auto rise = c.rise.empty() ? pitch::Spectrum(ffts, std::vector<float>(4096, 0.0f), kRate)
                                     : partials(ffts, c.rise, kRate);
    EXPECT_EQ(pitch::rose_alone(rise, before, 220.0f), c.h) << c.name;
  }
  // Distortion's even partials hardly sound: a re-pick's attack raises
  // them, by far less than the odd ones ringing.
  const auto distorted = partials(ffts, {{220, 0.5}, {440, 0.03}, {660, 1.8}, {1100, 0.6}}, kRate);
  EXPECT_EQ(pitch::rose_alone(partials(ffts, {{440, 0.2}}, kRate), distorted, 220.0f), 0);
}

TEST(Classify, ABandClampedToTheLastBinCountsZero) {
  pitch::Spectrum s;
  s.mags.assign(2048, 0.0f);
  s.mags.back() = 1.0f;
  s.bin_hz = 10.0f;
  // The 7th multiple's band starts on the last bin, so lo = hi there.
  const float f0 = 2047.5f * 10.0f / 0.971f / 7.0f;
  auto r = pitch::classify(s, f0, 100.0f);
  EXPECT_EQ(r.hz, 2.0f * f0);
  // One bin lower and the band holds two bins: the peak counts as odd.
  const float f0_in = 2046.5f * 10.0f / 0.971f / 7.0f;
  EXPECT_EQ(pitch::classify(s, f0_in, 100.0f).hz, f0_in);
}

TEST(ToCount, RoundedQuantitiesToSampleCounts) {
  EXPECT_EQ(pitch::to_count(-3.0f), 0u);
  EXPECT_EQ(pitch::to_count(std::nanf("")), 0u);
  EXPECT_EQ(pitch::to_count(1764.0f), 1764u);
  EXPECT_EQ(pitch::to_count(1e30f), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
