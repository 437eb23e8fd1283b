#include "guitar_in/pitch.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace guitar_in::pitch {
namespace {

// The FFT library's planner is not thread-safe; every detector has its own
// cache, so plan creation and destruction go through one lock.
std::mutex& planner_lock() {
  static std::mutex m;
  return m;
}

std::size_t pow2_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

std::uint64_t to_count(float rounded) {
  if (!(rounded > 0.0f)) return 0;  // negative and NaN
  if (rounded >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

ComplexBuffer::~ComplexBuffer() { fftwf_free(data_); }

void ComplexBuffer::grow(std::size_t n) {
  if (n <= size_) return;
  fftwf_free(data_);
  data_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(n));
  if (!data_) throw std::bad_alloc();
  size_ = n;
}

RealTransform::RealTransform(std::size_t n) {
  in_ = fftwf_alloc_real(n);
  out_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(n / 2 + 1));
  if (in_ && out_) {
    std::lock_guard<std::mutex> lock(planner_lock());
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in_, reinterpret_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
  }
  if (!plan_) {
    fftwf_free(in_);
    fftwf_free(out_);
    throw std::bad_alloc();
  }
}

RealTransform::~RealTransform() {
  {
    std::lock_guard<std::mutex> lock(planner_lock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  }
  fftwf_free(in_);
  fftwf_free(out_);
}

void RealTransform::execute() { fftwf_execute(static_cast<fftwf_plan>(plan_)); }

HalfPlan::HalfPlan(std::size_t n, bool inverse) : n_(n) {
  ComplexBuffer real(n / 2 + 1), bins(n / 2 + 1);
  auto* r = reinterpret_cast<float*>(real.data());
  auto* c = reinterpret_cast<fftwf_complex*>(bins.data());
  std::lock_guard<std::mutex> lock(planner_lock());
  // ESTIMATE: the same plan, and so the same round-off, on every run.
  plan_ = inverse ? fftwf_plan_dft_c2r_1d(static_cast<int>(n), c, r, FFTW_ESTIMATE)
                  : fftwf_plan_dft_r2c_1d(static_cast<int>(n), r, c, FFTW_ESTIMATE);
  if (!plan_) throw std::bad_alloc();
}

HalfPlan::~HalfPlan() {
  std::lock_guard<std::mutex> lock(planner_lock());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void HalfPlan::forward(float* in, Complex* out) const {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in, reinterpret_cast<fftwf_complex*>(out));
}

void HalfPlan::inverse(Complex* in, float* out) const {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plan_), reinterpret_cast<fftwf_complex*>(in), out);
}

namespace {
// the plan of length n from the cache, made on first use
template <class P>
std::shared_ptr<const P> cached(std::map<std::size_t, std::shared_ptr<const P>>& plans, std::size_t n, bool inverse) {
  auto it = plans.find(n);
  if (it != plans.end()) return it->second;
  auto plan = std::make_shared<const P>(n, inverse);
  plans.emplace(n, plan);
  return plan;
}
}  // namespace

std::shared_ptr<const HalfPlan> Ffts::real_forward(std::size_t n) { return cached(real_forward_plans_, n, false); }
std::shared_ptr<const HalfPlan> Ffts::real_inverse(std::size_t n) { return cached(real_inverse_plans_, n, true); }

std::size_t spectrum_size(std::size_t window) {
  return std::max<std::size_t>(4096, pow2_at_least(4 * window));
}

void Ffts::prepare(std::size_t max_window) {
  std::size_t corr = pow2_at_least(2 * max_window);
  std::size_t spec = spectrum_size(max_window);
  for (std::size_t n = 1; n <= std::max(corr, spec); n <<= 1) real_forward(n);
  for (std::size_t n = 1; n <= corr; n <<= 1) real_inverse(n);
  const std::size_t most = std::max(corr, spec) / 2 + 1;
  work_.a.grow(most);
  work_.b.grow(corr / 2 + 1);
  work_.ra.grow(most);
  work_.rb.grow(corr / 2 + 1);
  work_.energy.reserve(max_window + 1);
  work_.diff.reserve(max_window);
  work_.norm.reserve(max_window);
}

std::span<const float> difference(Ffts& ffts, std::span<const float> x, std::size_t tau_max) {
  const std::size_t len = x.size();
  const std::size_t lags = std::min(tau_max, len);
  const std::size_t w = len - lags;
  const std::size_t need = 2 * len - lags;
  const std::size_t n = need < 2 ? 1 : pow2_at_least(need);

  // Both inputs and the correlation are real: half-length transforms.
  auto& work = ffts.work();
  const std::size_t bins = n / 2 + 1;
  work.a.grow(bins);
  work.b.grow(bins);
  work.ra.grow(bins);
  work.rb.grow(bins);
  Complex* a = work.a.data();
  Complex* b = work.b.data();
  float* ra = reinterpret_cast<float*>(work.ra.data());
  float* rb = reinterpret_cast<float*>(work.rb.data());
  for (std::size_t i = 0; i < n; ++i) {
    ra[i] = i < w ? x[i] : 0.0f;
    rb[i] = i < len ? x[i] : 0.0f;
  }
  auto fwd = ffts.real_forward(n);
  fwd->forward(ra, a);
  fwd->forward(rb, b);
  for (std::size_t k = 0; k < bins; ++k) {
    float ar = a[k].real(), ai = a[k].imag(), br = b[k].real(), bi = b[k].imag();
    a[k] = Complex(ar * br + ai * bi, ar * bi - ai * br);  // conj(a) * b
  }
  ffts.real_inverse(n)->inverse(a, ra);

  auto& e = work.energy;
  e.resize(len + 1);
  e[0] = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    double v = static_cast<double>(x[i]);
    e[i + 1] = e[i] + v * v;
  }
  const float inv_n = 1.0f / static_cast<float>(n);
  auto& d = work.diff;
  d.resize(lags);
  for (std::size_t tau = 0; tau < lags; ++tau) {
    float corr = ra[tau] * inv_n;
    double v = (e[tau + w] - e[tau]) + e[w] - 2.0 * static_cast<double>(corr);
    d[tau] = v < 0.0 ? 0.0f : static_cast<float>(v);
  }
  return std::span<const float>(d.data(), d.size());
}

std::optional<Period> yin(Ffts& ffts, std::span<const float> x, std::size_t tau_min,
                          std::size_t tau_max, float threshold) {
  const std::size_t t = std::min(tau_max, x.size() / 2);
  if (t <= tau_min || t - tau_min <= 2) return std::nullopt;  // T <= tau_min + 2
  std::span<const float> d = difference(ffts, x, t);

  auto& dn = ffts.work().norm;
  dn.resize(t);
  dn[0] = 1.0f;
  float sum = 0.0f;
  for (std::size_t tau = 1; tau < t; ++tau) {
    sum += d[tau];
    dn[tau] = sum > 0.0f ? d[tau] * static_cast<float>(tau) / sum : 1.0f;
  }

  const std::size_t lo = std::max<std::size_t>(tau_min, 2);
  const std::size_t hi = t - 2;
  if (lo > hi) return std::nullopt;

  std::optional<std::size_t> found;
  for (std::size_t tau = lo; tau <= hi; ++tau) {
    if (dn[tau] < threshold) {
      while (tau + 1 <= hi && dn[tau + 1] < dn[tau]) ++tau;
      found = tau;
      break;
    }
  }
  if (!found) {
    float best = FLT_MAX;
    for (std::size_t tau = lo; tau <= hi; ++tau) {
      if (dn[tau] < best) {
        best = dn[tau];
        found = tau;
      }
    }
    if (!found) return std::nullopt;
  }

  const std::size_t tau = *found;
  const float a = dn[tau - 1], b = dn[tau], c = dn[tau + 1];
  const float den = (a - 2.0f * b) + c;
  float shift = std::fabs(den) > 1e-9f ? ((a - c) * 0.5f) / den : 0.0f;
  shift = std::clamp(shift, -1.0f, 1.0f);
  return Period{static_cast<float>(tau) + shift, b};
}

void Spectrum::reserve(std::size_t max_window) { mags.reserve(spectrum_size(max_window) / 2); }

void Spectrum::assign(Ffts& ffts, std::span<const float> x, float rate) {
  const std::size_t len = x.size();
  const std::size_t n = spectrum_size(len);
  auto& work = ffts.work();
  work.a.grow(n / 2 + 1);
  work.ra.grow(n / 2 + 1);
  float* in = reinterpret_cast<float*>(work.ra.data());
  Complex* frame = work.a.data();
  const float den = len > 1 ? static_cast<float>(len - 1) : 1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < len) {
      float w = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / den);
      in[i] = x[i] * w;
    } else {
      in[i] = 0.0f;
    }
  }
  ffts.real_forward(n)->forward(in, frame);
  mags.resize(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) mags[k] = std::hypot(frame[k].real(), frame[k].imag());
  bin_hz = rate / static_cast<float>(n);
}

// The spectrum's peak within half a semitone of f; 0 where the band holds
// fewer than two bins.
float band_peak(const Spectrum& s, float f) {
  const std::size_t m = s.mags.size();
  std::uint64_t lo = to_count(std::floor(0.971f * f / s.bin_hz));
  std::uint64_t hi = to_count(std::ceil(1.029f * f / s.bin_hz));
  hi = std::min<std::uint64_t>(hi, m == 0 ? 0 : m - 1);
  if (!(lo < hi)) return 0.0f;
  float peak = 0.0f;
  for (std::uint64_t k = lo; k <= hi; ++k)
    if (s.mags[k] > peak) peak = s.mags[k];  // NaN never compares greater
  return peak;
}

Classified classify(const Spectrum& s, float f0, float f_low) {
  auto band = [&](float h) { return band_peak(s, h * f0); };
  const float p1 = band(1.0f), p2 = band(2.0f), p3 = band(3.0f), p4 = band(4.0f),
              p5 = band(5.0f), p7 = band(7.0f);
  const float even = (p2 + p3) + p4;
  const float odd = (p1 + p5) + p7;
  // A chord an octave up holds no seventh partial of f0 (it lies between
  // its fifth's partials): a note with a faint fundamental still has one.
  if (f0 >= 0.971f * f_low && (odd > 0.3f * even || p5 > 0.06f * even || p7 > 0.1f * even)) return {false, f0};
  return {p3 > 0.05f * p4 && p3 > 0.2f * p2, 2.0f * f0};
}

float chord_root(const Spectrum& s, float hz, float f_low) {
  const float at = band_peak(s, hz), over = band_peak(s, 1.5f * hz), up = band_peak(s, 2.0f * hz);
  // The period search can lock onto the root itself when the fifth is soft,
  // and the harmonic test then takes the root for the octave below a chord:
  // the root's own fifth (which no chord an octave up holds) says it is one,
  // beside a root that sounds, or as loud as the upper chord's root where a
  // low string's root hardly sounds at all.
  const float chord = std::fmax(std::fmax(at, over), up);
  const float low = 0.5f * hz;
  if (low >= 0.971f * f_low) {
    const float root = band_peak(s, low), fifth = band_peak(s, 1.5f * low);
    if ((root >= 0.2f * chord && fifth >= 0.15f * chord) || (root >= 0.03f * chord && fifth >= 0.6f * at))
      return low;
  }
  // A period four times the root's (distortion's difference tones fill it
  // in) reads a chord an octave low: the partials that a chord on hz holds
  // and a chord an octave up does not (the root, its fifth, the root's fifth
  // partial and the fifth's third) all sound far under the octave.
  if (at < 0.25f * up && over < 0.25f * up && band_peak(s, 5.0f * hz) < 0.1f * up &&
      band_peak(s, 4.5f * hz) < 0.6f * up)
    return 2.0f * hz;
  return hz;
}

float fifth_root(const Spectrum& s, float hz, float f_low) {
  // No note holds a partial at two thirds of its own frequency.
  const float root = hz * (2.0f / 3.0f);
  if (!(root >= 0.971f * f_low) || !(band_peak(s, root) >= 0.5f * band_peak(s, hz))) return 0.0f;
  return root;
}

bool rose(const Spectrum& now, const Spectrum& before, float hz) {
  return band_peak(now, hz) > 2.0f * band_peak(before, hz);
}

int rose_alone(const Spectrum& rise, const Spectrum& before, float hz) {
  for (int h = 2; h <= 3; ++h) {
    // The new note's partials among the ringing note's lowest 2h, and the
    // rest of them, which no new note raised.
    float own = 0.0f, other = 0.0f, rang = 0.0f;
    for (int k = 1; k <= 2 * h; ++k) {
      (k % h == 0 ? own : other) += band_peak(rise, k * hz);
      rang = std::fmax(rang, band_peak(before, k * hz));
    }
    // A partial the ringing note hardly holds rises at any re-pick's attack
    // (distortion's even ones): the rise must be a note's of its own.
    if (own > 0.0f && own >= 0.25f * rang && other < own / 6.0f) return h;
  }
  return 0;
}

}  // namespace guitar_in::pitch
