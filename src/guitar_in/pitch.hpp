// Numeric routines of the note detector: cached FFT plans, the YIN period
// search by FFT correlation, a zero-padded Hann spectrum and the harmonic
// test that tells a played note from the octave below a power chord.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace guitar_in::pitch {

using Complex = std::complex<float>;

// Rounded single-precision quantity to a sample count: negative and NaN give
// 0, values beyond the range the largest count.
std::uint64_t to_count(float rounded);

// SIMD-aligned complex buffer that only grows; the plans run on it in place.
class ComplexBuffer {
 public:
  ComplexBuffer() = default;
  explicit ComplexBuffer(std::size_t n) { grow(n); }
  ~ComplexBuffer();
  ComplexBuffer(const ComplexBuffer&) = delete;
  ComplexBuffer& operator=(const ComplexBuffer&) = delete;
  ComplexBuffer(ComplexBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }

  void grow(std::size_t n);  // keeps nothing when it reallocates
  Complex* data() { return data_; }
  std::size_t capacity() const { return size_; }

 private:
  Complex* data_ = nullptr;
  std::size_t size_ = 0;
};

// A forward transform of n real samples into its n/2 + 1 lower bins, planned
// once with its own aligned buffers: half the work of a complex transform of
// the same frame, for the onset detector's per-hop spectrum.
class RealTransform {
 public:
  explicit RealTransform(std::size_t n);
  ~RealTransform();
  RealTransform(const RealTransform&) = delete;
  RealTransform& operator=(const RealTransform&) = delete;

  float* input() { return in_; }
  const Complex* output() const { return out_; }
  void execute();

 private:
  float* in_ = nullptr;
  Complex* out_ = nullptr;
  void* plan_ = nullptr;
};

// A planned transform between n real samples and their n/2 + 1 lower bins,
// either way: the forward transform is e^-i, the inverse has the opposite
// sign and no 1/N factor. It runs on ComplexBuffers, the real side read as
// floats (their alignment is what the plan was made for). The inverse
// overwrites its input.
class HalfPlan {
 public:
  HalfPlan(std::size_t n, bool inverse);
  ~HalfPlan();
  HalfPlan(const HalfPlan&) = delete;
  HalfPlan& operator=(const HalfPlan&) = delete;

  std::size_t size() const { return n_; }
  void forward(float* in, Complex* out) const;
  void inverse(Complex* in, float* out) const;

 private:
  std::size_t n_;
  void* plan_;
};

// The plans of one detector, made once per length and direction, and the
// work buffers of the routines below (grow-only, so a prepared cache serves
// every later call without allocating).
class Ffts {
 public:
  Ffts() = default;

  // Real samples to bins and back.
  std::shared_ptr<const HalfPlan> real_forward(std::size_t n);
  std::shared_ptr<const HalfPlan> real_inverse(std::size_t n);

  // Plans every power of two the routines need for windows of up to
  // max_window samples, and sizes the work buffers for them.
  void prepare(std::size_t max_window);

  struct Work {
    ComplexBuffer a, b;
    ComplexBuffer ra, rb;  // real samples, two to a complex slot
    std::vector<double> energy;
    std::vector<float> diff, norm;
  };
  Work& work() { return work_; }

 private:
  std::map<std::size_t, std::shared_ptr<const HalfPlan>> real_forward_plans_, real_inverse_plans_;
  Work work_;
};

struct Period {
  float period = 0.0f;        // samples, with a fractional part
  float aperiodicity = 0.0f;  // normalised difference at the chosen lag; 0 is perfectly periodic
};

// YIN: none when the window is too short for the lag range or no finite
// minimum exists.
std::optional<Period> yin(Ffts& ffts, std::span<const float> samples, std::size_t tau_min,
                          std::size_t tau_max, float threshold);

// d(tau) = sum over j < L - T of (x[j] - x[j + tau])^2 for tau = 0 .. T-1, by
// FFT correlation. The view lives in ffts' work space until the next call.
std::span<const float> difference(Ffts& ffts, std::span<const float> samples, std::size_t tau_max);

// Hann-windowed magnitude spectrum zero-padded to max(4096, 4 L) rounded up
// to a power of two; bin N/2 is not kept.
class Spectrum {
 public:
  Spectrum() = default;
  Spectrum(Ffts& ffts, std::span<const float> samples, float rate) { assign(ffts, samples, rate); }
  // Recomputes in place (no allocation once mags has the capacity).
  void assign(Ffts& ffts, std::span<const float> samples, float rate);
  void reserve(std::size_t max_window);

  std::vector<float> mags;
  float bin_hz = 0.0f;  // rate / N
};

std::size_t spectrum_size(std::size_t window);

struct Classified {
  bool power = false;  // root and fifth
  float hz = 0.0f;     // f0, or 2 f0 when f0 is the octave below a chord root
};

Classified classify(const Spectrum& spectrum, float f0, float f_low);

// The spectrum's peak within half a semitone of f; 0 where that holds fewer
// than two bins.
float band_peak(const Spectrum& spectrum, float f);

// The root of a power chord whose fifth was read alone at hz: two thirds of
// hz, when that sounds at least half as loud and lies no lower than f_low;
// else 0.
float fifth_root(const Spectrum& spectrum, float hz, float f_low);

// The partial at hz rose 6 dB and more from before to now.
bool rose(const Spectrum& now, const Spectrum& before, float hz);

// The note picked over one ringing at hz whose partials are all the ringing
// note's: h (2 or 3) when, of the rise over the spectrum before the pick,
// the ringing note's partials under 2h + 1 that are multiples of h rose
// by a quarter of the loudest of them that rang before, and the others
// by under a sixth of that; else 0.
int rose_alone(const Spectrum& rise, const Spectrum& before, float hz);

// The root of a power chord read at hz, or the octave below or above it when
// the spectrum says the reading was an octave off.
float chord_root(const Spectrum& spectrum, float hz, float f_low);

}  // namespace guitar_in::pitch
