// Onset candidates: the spectral flux, the level rise and the break of the
// ringing period at every hop, their peaks, and where in the samples an
// attack begins.
#include <algorithm>
#include <cmath>
#include <limits>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {
namespace {

// A lagged flux peak is an onset this many times over the flux's running
// mean, and over the floor; the mean follows some 20 hops.
constexpr float kLagOver = 4.0f, kLagFloor = 3.0f, kLagSmooth = 0.05f;
// A break of the ringing period: the newest span's unrepeated share this
// many times the largest of the hops 15 to 40 ms before (the wave had held
// its period all along), and at least this share.
constexpr float kBreakOver = 6.3f, kBreakFloor = 0.016f;
constexpr std::size_t kBreakRecent = 5;
constexpr std::uint64_t kBreakSpan = 256;

}  // namespace

Analyzer::Hop Analyzer::find_candidate(std::uint64_t q) {
  // 1-2: flux and hop level.
  const float fl = flux(q);
  const float level = db(q - 512, q);

  // 3: threshold from earlier hops only.
  float threshold = 3.0f;
  if (!flux_history_.empty()) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < flux_history_.size(); ++i) sum += flux_history_[i];
    threshold = std::fmax(1.6f * (sum / static_cast<float>(flux_history_.size())), 3.0f);
  }
  flux_history_.push_back(fl);
  if (flux_history_.size() == 17) flux_history_.pop_front();

  // 4: levels of the last level_span samples.
  level_history_.push_back({q, level});
  while (!level_history_.empty() && sat_add(level_history_.front().at, level_span_) < q)
    level_history_.pop_front();

  // 5: rise of the short level over the quietest of the last hops.
  // At least a period of the lowest note: a shorter level swings with the
  // waveform of a low string and would rise at every period.
  const float short_db = db(sat_sub(q, std::max<std::uint64_t>(256, low_period_)), q);
  float rise = 0.0f;
  if (!db_history_.empty()) {
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < db_history_.size(); ++i) lowest = std::fmin(lowest, db_history_[i]);
    rise = short_db - lowest;
  }
  db_history_.push_back(short_db);
  if (db_history_.size() == 14) db_history_.pop_front();

  // 6: a peak of the previous hop makes a candidate.
  const bool flux_peak = prev_flux_ > prev2_flux_ && prev_flux_ > prev_threshold_ && prev_flux_ >= fl;
  const bool rise_peak = prev_rise_ > prev2_rise_ && prev_rise_ >= rise && prev_rise_ >= 6.0f;
  // The lagged flux against what the spectrum held 10 ms before, over its
  // own recent mean: a pick over a ringing string, a new pitch without a rise.
  const float lag_threshold = std::fmax(kLagOver * lag_mean_, kLagFloor);
  const bool lag_peak = prev_lag_ > prev2_lag_ && prev_lag_ >= lag_flux_ && prev_lag_ > prev_lag_threshold_;
  prev2_lag_ = prev_lag_;
  prev_lag_ = lag_flux_;
  prev_lag_threshold_ = lag_threshold;
  lag_mean_ += (lag_flux_ - lag_mean_) * kLagSmooth;
  const auto broke_at = period_broke(q, level);
  const bool break_peak = broke_at.has_value();
  const std::uint64_t peak_at = sat_sub(q, hop_);
  if ((flux_peak || rise_peak || lag_peak || break_peak) &&
      (!last_onset_ || sat_sub(peak_at, *last_onset_) > min_gap_) && !candidate_) {
    // With no rise to find, the break lies within the span that first showed it.
    const std::uint64_t p = flux_peak || rise_peak || lag_peak ? refine_onset(q) : *broke_at;
    const bool near_onset = last_onset_ && p <= sat_add(*last_onset_, min_gap_);
    const bool near_candidate = last_candidate_ && p <= sat_add(*last_candidate_, min_gap_ / 4);
    if (!near_onset && !near_candidate) {
      candidate_ = p;
      last_candidate_ = p;
    }
  }
  return Hop{fl, level, threshold, rise};
}

// A pick of the ringing string without a rise or a fresh spectrum (the
// same pitch picked again softly) still starts a new wave: the samples stop
// repeating the period they held, for longer than the period itself. A
// string of the same pitch damped under another breaks the period only while
// the span holds the step. The period follows the ringing pitch a half
// sample a hop, so that a vibrato or a bend keeps repeating it.
std::optional<std::uint64_t> Analyzer::period_broke(std::uint64_t q, float level) {
  const bool ringing = sounding_ && sounding_->midi && !sounding_->power && sounding_->hz > 0.0f;
  if (!ringing || !(level > settings_.gate_db)) {
    ring_period_ = 0.0f;
    ring_shares_.clear();
    break_from_.reset();
    return std::nullopt;
  }
  if (sounding_->hz != ring_hz_ || !(ring_period_ > 0.0f)) {
    ring_hz_ = sounding_->hz;
    break_from_.reset();
    float period = rate_ / ring_hz_;
    if (!(period >= 2.0f)) return std::nullopt;
    period *= std::ceil(32.0f / period);
    if (q < kBreakSpan + static_cast<std::uint64_t>(1.03f * period) + 4) return std::nullopt;
    // The lag within 3% that repeats best.
    float least = 2.0f;
    const float reach = std::fmax(0.03f * period, 0.5f);
    for (float lag = period - reach; lag <= period + reach + 1e-3f; lag += 0.5f) {
      const float share = unrepeated(q - kBreakSpan, q, lag);
      if (share < least) least = share, ring_period_ = lag;
    }
    ring_shares_.clear();
    ring_shares_.push_back(least);
    return std::nullopt;
  }
  float share = 2.0f, lag_at = ring_period_;
  for (float lag : {ring_period_ - 0.5f, ring_period_, ring_period_ + 0.5f}) {
    const float s = unrepeated(q - kBreakSpan, q, lag);
    if (s < share) share = s, lag_at = lag;
  }
  if (break_from_) {
    if (share >= break_over_) {
      const auto lasts = kBreakSpan + static_cast<std::uint64_t>(ring_period_) + break_last_;
      if (q < *break_from_ + lasts) return std::nullopt;
      const std::uint64_t at = sat_sub(*break_from_, kBreakSpan / 2);
      break_from_.reset();
      ring_shares_.clear();
      return at;
    }
    break_from_.reset();  // a step, not a new wave
  } else if (ring_shares_.size() > kBreakRecent + 3) {
    float held = 0.0f;
    for (std::size_t i = 0; i + kBreakRecent < ring_shares_.size(); ++i) held = std::fmax(held, ring_shares_[i]);
    const float over = std::fmax(kBreakFloor, kBreakOver * std::fmax(held, 1e-4f));
    if (share >= over) {
      break_from_ = q;
      break_over_ = over;
      return std::nullopt;
    }
  }
  ring_period_ = lag_at;
  ring_shares_.push_back(share);
  return std::nullopt;
}

// The hop becomes the previous one of the next peak search.
void Analyzer::remember(std::uint64_t q, const Hop& hop) {
  prev2_flux_ = prev_flux_;
  prev_flux_ = hop.flux;
  prev2_rise_ = prev_rise_;
  prev_rise_ = hop.rise;
  prev_threshold_ = hop.threshold;
  recent_flux_.push_back({q, hop.flux / hop.threshold});
}

float Analyzer::flux(std::uint64_t q) {
  float* in = frame_.input();
  // The frame in at most two straight runs of the ring.
  const std::size_t start = static_cast<std::size_t>((q - kFrame) % kRing);
  const std::size_t first = std::min(kFrame, kRing - start);
  for (std::size_t i = 0; i < first; ++i) in[i] = sample_ring_[start + i] * window_[i];
  for (std::size_t i = first; i < kFrame; ++i) in[i] = sample_ring_[i - first] * window_[i];
  frame_.execute();
  const pitch::Complex* frame = frame_.output();
  const std::uint64_t k_end = flux_bins_;
  if (k_end < 2) return 0.0f;
  auto& now = log_mags_[log_mag_at_ % kLag];
  const auto& then = log_mags_[(log_mag_at_ + kLag - lag_hops_) % kLag];
  // Both compressions of every bin first, in one loop the compiler can run
  // several bins at a time; the sums after it keep their order.
  const auto* bins = reinterpret_cast<const float*>(frame);
  for (std::uint64_t k = 1; k < k_end; ++k) {
    const float re = bins[2 * k], im = bins[2 * k + 1];
    const float mag = std::sqrt(re * re + im * im);
    soft_mag_[k] = log_1p(mag * 100.0f / 1024.0f);
    // In a stronger compression that weighs a quiet note's partials like a
    // loud one's.
    now[k] = log_1p(mag * 4.0f);
  }
  float sum = 0.0f, lagged = 0.0f;
  for (std::uint64_t k = 1; k < k_end; ++k) {
    const float ck = soft_mag_[k];
    const float rise = ck - prev_log_mag_[k];
    if (rise > 0.0f) sum += rise;  // a NaN difference counts 0
    prev_log_mag_[k] = ck;
    // Against the frame 10 ms back, each bin over the largest of its
    // neighbours then (a slight vibrato adds nothing).
    const float ref = std::fmax(then[k], std::fmax(then[k - 1], then[std::min<std::uint64_t>(k + 1, 511)]));
    if (now[k] - ref > 0.0f) lagged += now[k] - ref;
  }
  ++log_mag_at_;
  lag_flux_ = lagged;
  return sum;
}

std::uint64_t Analyzer::refine_onset(std::uint64_t q) {
  const std::uint64_t start = sat_sub(q, 2 * static_cast<std::uint64_t>(hop_) + kFrame);
  // A block's rise is over the loudest block of the period before it: the
  // peaks of a low note's waveform rise over the blocks next to them, not
  // over the period. So the blocks of a period before the window count too.
  const std::size_t back = period_blocks_;
  const std::size_t lead = static_cast<std::size_t>(std::min<std::uint64_t>(back, start / 32));
  const std::uint64_t first = start - 32 * lead;
  const std::size_t n = static_cast<std::size_t>((q - first) / 32);
  peaks_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    float peak = 0.0f;
    for (std::uint64_t p = first + 32 * j; p < first + 32 * j + 32; ++p) {
      const float a = std::fabs(sample_ring_[p % kRing]);
      if (a > peak) peak = a;
    }
    peaks_[j] = peak;
  }
  // The rise relative to what came before: a soft attack's first blocks out
  // of silence outscore the larger absolute rises further into the note.
  float loudest = 0.0f;
  for (std::size_t j = lead; j < n; ++j) loudest = std::fmax(loudest, peaks_[j]);
  const float floor = 0.05f * loudest + 1e-9f;
  const std::size_t j0 = std::max<std::size_t>(lead, 1);
  std::size_t best = j0;
  float best_score = 0.0f;
  for (std::size_t j = j0; j < n; ++j) {
    float before = 0.0f;
    for (std::size_t i = j > back ? j - back : 0; i < j; ++i) before = std::fmax(before, peaks_[i]);
    const float score = (peaks_[j] - before) / (before + floor);
    if (j == j0 || score > best_score) {
      best = j;
      best_score = score;
    }
  }
  return first + 32 * static_cast<std::uint64_t>(best);
}

}  // namespace guitar_in::analyzer
