#include "guitar_in/analyzer.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "guitar_in/text.hpp"

namespace guitar_in::analyzer {
namespace {

using pitch::to_count;

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  return r < a ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t duration(float factor, float rate) { return to_count(std::trunc(factor * rate)); }

// 2 * periods + 64, at most 8192.
std::size_t window_len(std::uint64_t period) {
  if (period > 4064) return 8192;
  return static_cast<std::size_t>(std::min<std::uint64_t>(2 * period + 64, 8192));
}

}  // namespace

float midi_hz(float m) { return 440.0f * std::exp2((m - 69.0f) / 12.0f); }

std::string debug(const Detected& d) {
  using text::debug_f32;
  using text::debug_opt;
  struct V {
    std::string operator()(const detected::Note& n) const {
      return "Note { id: " + std::to_string(n.id) + ", onset: " + std::to_string(n.onset) +
             ", midi: " + debug_opt(n.midi) + ", cents: " + debug_f32(n.cents) +
             ", power: " + (n.power ? "true" : "false") + ", clarity: " + debug_f32(n.clarity) +
             ", strength: " + debug_f32(n.strength) + ", level: " + debug_f32(n.level) + " }";
    }
    std::string operator()(const detected::Off& o) const {
      return "Off { id: " + std::to_string(o.id) + ", at: " + std::to_string(o.at) + " }";
    }
    std::string operator()(const detected::Rejected& r) const {
      return "Rejected { at: " + std::to_string(r.at) + ", reason: " + debug(r.reason) +
             ", midi: " + debug_opt(r.midi) + ", clarity: " + debug_f32(r.clarity) +
             ", strength: " + debug_f32(r.strength) + ", level: " + debug_f32(r.level) + " }";
    }
    std::string operator()(const detected::Level& l) const {
      return "Level { at: " + std::to_string(l.at) + ", db: " + debug_f32(l.db) +
             ", hz: " + debug_f32(l.hz) + " }";
    }
  };
  return std::visit(V{}, static_cast<const Detected::variant&>(d));
}

Analyzer::Analyzer(const Settings& settings, float rate)
    : settings_(settings),
      rate_(rate),
      dc_coef_(1.0f + (-125.66371f / rate)),
      sample_ring_(kRing, 0.0f),
      hop_(static_cast<unsigned>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(to_count(std::round(0.0027f * rate)), 64), 512))),
      flux_history_(17),
      db_history_(14),
      level_history_(1),
      prev_threshold_(FLT_MAX),
      typical_(settings.gate_db + 35.0f),
      recent_flux_(64) {
  for (std::size_t i = 0; i < kFrame; ++i)
    window_[i] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(i) / 1023.0f);

  low_period_ = to_count(std::ceil(rate / midi_hz(settings.low_midi)));
  min_gap_ = duration(0.04f, rate);
  attack_len_ = duration(0.01f, rate);
  attack_span_ = std::max(attack_len_, low_period_);
  attack_wait_ = std::max(duration(0.03f, rate), attack_span_);
  lookback_ = duration(0.1f, rate);
  level_span_ = duration(0.15f, rate);
  merge_gap_ = duration(0.07f, rate);
  off_guard_ = duration(0.03f, rate);
  meter_interval_ = duration(0.033f, rate);
  read_delay_ = duration(0.015f, rate);
  read_limit_ = duration(0.25f, rate);
  flux_bins_ = std::min<std::uint64_t>(to_count(std::trunc(5000.0f / rate * 1024.0f)), 512);

  short_period_ = std::max<std::uint64_t>(
      to_count(std::floor(rate / midi_hz(settings.high_midi + 1.0f))), 2);
  meter_long_period_ = to_count(std::ceil(rate / midi_hz(settings.low_midi - 1.0f)));
  read_long_period_ = to_count(std::ceil(rate / midi_hz(settings.low_midi - 13.0f)));
  meter_len_ = window_len(meter_long_period_);
  read_len_ = window_len(read_long_period_);

  // Level entries of the last level_span samples: one per hop, plus the one
  // appended before the oldest is dropped.
  std::uint64_t levels = std::min<std::uint64_t>(level_span_ / hop_ + 3, kRing);
  level_history_ = History<LevelEntry>(static_cast<std::size_t>(levels));

  const std::size_t longest = std::max({read_len_, meter_len_, kFrame});
  ffts_.prepare(longest);
  spectrum_.reserve(longest);
  frame_.grow(kFrame);
  peaks_.reserve((2 * hop_ + kFrame) / 32 + 1);
  copy_buf_.reserve(longest);
}

std::optional<Sounding> Analyzer::take_sounding() {
  auto s = sounding_;
  sounding_.reset();
  return s;
}

void Analyzer::push(std::span<const float> block, std::vector<Detected>& out) {
  const float c = dc_coef_;
  for (float x : block) {
    // One NaN would otherwise stay in the DC blocker for the rest of the run.
    if (!std::isfinite(x)) x = 0.0f;
    const float y = (x - dc_in_) + c * dc_out_;
    dc_in_ = x;
    dc_out_ = y;
    sample_ring_[sample_count_ % kRing] = y;
    ++sample_count_;
    if (sample_count_ < next_frame_) continue;
    run_hop(sample_count_, out);
    next_frame_ += hop_;
  }
}

float Analyzer::db(std::uint64_t from, std::uint64_t to) const {
  float sum = 0.0f;
  for (std::uint64_t p = from; p < to; ++p) {
    const float y = sample_ring_[p % kRing];
    sum += y * y;
  }
  const std::uint64_t n = std::max<std::uint64_t>(to > from ? to - from : 0, 1);
  return 10.0f * std::log10(sum / static_cast<float>(n) + 1e-12f);
}

// The loudest level of the attack's first 30 ms: a slow attack (a
// distorted patch, a soft finger) reaches its level only after a while.
float Analyzer::attack_db(std::uint64_t p) const {
  float loudest = db(p, p + attack_span_);
  const std::uint64_t end = std::min(p + attack_wait_, sample_count_);
  for (std::uint64_t s = p + attack_span_ / 2; s + attack_span_ <= end; s += attack_span_ / 2)
    loudest = std::fmax(loudest, db(s, s + attack_span_));
  return loudest;
}

std::span<const float> Analyzer::copy(std::uint64_t from, std::uint64_t to) {
  const std::size_t n = static_cast<std::size_t>(to > from ? to - from : 0);
  copy_buf_.resize(n);
  for (std::size_t i = 0; i < n; ++i) copy_buf_[i] = sample_ring_[(from + i) % kRing];
  return std::span<const float>(copy_buf_.data(), n);
}

float Analyzer::flux(std::uint64_t q) {
  pitch::Complex* frame = frame_.data();
  const std::uint64_t start = q - kFrame;
  for (std::size_t i = 0; i < kFrame; ++i)
    frame[i] = pitch::Complex(sample_ring_[(start + i) % kRing] * window_[i], 0.0f);
  ffts_.forward(kFrame)->execute(frame);
  const std::uint64_t k_end = flux_bins_;
  if (k_end < 2) return 0.0f;
  float sum = 0.0f;
  for (std::uint64_t k = 1; k < k_end; ++k) {
    const float mag = std::hypot(frame[k].real(), frame[k].imag());
    const float ck = std::log(1.0f + mag * 100.0f / 1024.0f);
    const float rise = ck - prev_log_mag_[k];
    if (rise > 0.0f) sum += rise;  // a NaN difference counts 0
    prev_log_mag_[k] = ck;
  }
  return sum;
}

std::uint64_t Analyzer::refine_onset(std::uint64_t q) {
  const std::uint64_t start = sat_sub(q, 2 * static_cast<std::uint64_t>(hop_) + kFrame);
  const std::size_t n = static_cast<std::size_t>((q - start) / 32);
  peaks_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    float peak = 0.0f;
    for (std::uint64_t p = start + 32 * j; p < start + 32 * j + 32; ++p) {
      const float a = std::fabs(sample_ring_[p % kRing]);
      if (a > peak) peak = a;
    }
    peaks_[j] = peak;
  }
  // The rise of a block relative to the blocks before it: a soft attack's
  // first blocks out of silence outscore the larger absolute rises of the
  // waveform's peaks further into the note.
  float loudest = 0.0f;
  for (float b : peaks_) loudest = std::fmax(loudest, b);
  const float floor = 0.05f * loudest + 1e-9f;
  std::size_t best = 0;
  float best_score = 0.0f;
  for (std::size_t j = 1; j < n; ++j) {
    const float before = j == 1 ? peaks_[0] : std::max(peaks_[j - 1], peaks_[j - 2]);
    const float score = (peaks_[j] - before) / (before + floor);
    if (j == 1 || score > best_score) {
      best = j;
      best_score = score;
    }
  }
  return start + 32 * static_cast<std::uint64_t>(best);
}

void Analyzer::run_hop(std::uint64_t q, std::vector<Detected>& out) {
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
  const std::uint64_t peak_at = sat_sub(q, hop_);
  if ((flux_peak || rise_peak) && (!last_onset_ || sat_sub(peak_at, *last_onset_) > min_gap_) &&
      !candidate_) {
    const std::uint64_t p = refine_onset(q);
    const bool near_onset = last_onset_ && p <= sat_add(*last_onset_, min_gap_);
    const bool near_candidate = last_candidate_ && p <= sat_add(*last_candidate_, min_gap_ / 4);
    if (!near_onset && !near_candidate) {
      candidate_ = p;
      last_candidate_ = p;
    }
  }

  // 7: the candidate's attack window is complete.
  if (candidate_ && q >= sat_add(*candidate_, attack_wait_))
    measure_candidate(q, level, out);
  check_pitch(q, level, out);

  // 8.
  prev2_flux_ = prev_flux_;
  prev_flux_ = fl;
  prev2_rise_ = prev_rise_;
  prev_rise_ = rise;
  prev_threshold_ = threshold;
  recent_flux_.push_back({q, fl / threshold});

  // 9.
  schedule(q, out);

  // 10: note end.
  if (sounding_) {
    sounding_->peak = std::fmax(sounding_->peak, level);
    const bool guarded = last_onset_ && q < sat_add(*last_onset_, off_guard_);
    if (!guarded && (level < sounding_->peak - 30.0f || level < settings_.gate_db - 3.0f)) {
      close_pending(q, out);
      if (auto s = take_sounding()) out.push_back(detected::Off{s->id, q});
    }
  }

  // 11: meter.
  if (q >= next_meter_) {
    next_meter_ = sat_add(q, meter_interval_);
    const float hz = meter_hz(q, level);
    follow_pitch(q, hz, level, out);
    out.push_back(detected::Level{q, level, hz});
  }
}

void Analyzer::measure_candidate(std::uint64_t q, float level, std::vector<Detected>& out) {
  const std::uint64_t p = *candidate_;
  candidate_.reset();
  const float attack = attack_db(p);
  const float pre = db(sat_sub(p, std::max<std::uint64_t>(512, low_period_)), p);
  const float strength = attack - pre;

  float prior = -FLT_MAX;
  const std::uint64_t after = sat_sub(p, lookback_);
  for (std::size_t i = 0; i < level_history_.size(); ++i) {
    const auto& e = level_history_[i];
    if (e.at > after && e.at <= p && !std::isnan(e.db)) prior = std::fmax(prior, e.db);
  }

  if (!(strength > 0.5f) || !(attack > settings_.gate_db)) return;

  // The prior level counts while it still sounds just before the attack; a
  // louder sound that has died away does not make the next note weak.
  const bool quiet = attack < typical_ - 24.0f;
  const bool weak = quiet || strength < settings_.pick_db || (attack < prior - 5.0f && pre > prior - 20.0f) ||
                    (strength < settings_.pick_db + 6.0f && attack < typical_ - 5.0f);
  if (weak) {
    if (!quiet && strength >= 1.0f && !check_) {
      check_ = Check{p, strength, attack};
      return;
    }
    out.push_back(detected::Rejected{p, Reason::Weak, std::nullopt, 0.0f, strength, attack});
    return;
  }
  accept(p, strength, attack, level, out);
}

void Analyzer::accept(std::uint64_t p, float strength, float attack, float level, std::vector<Detected>& out) {
  heard_midi_.reset();
  heard_count_ = 0;
  if (pending_ && p < sat_add(pending_->onset, merge_gap_)) {
    pending_->read_from = p;
    pending_->attempts = 0;
    pending_->best.reset();
    pending_->strength = std::fmax(pending_->strength, strength);
    pending_->level = std::fmax(pending_->level, attack);
  } else {
    close_pending(p, out);
    const std::uint32_t id = next_id_++;
    pending_ = Pending{sounding_, p, p, std::nullopt, id, strength, attack, 0};
    sounding_ = Sounding{std::nullopt, id, level};
  }
  last_onset_ = p;
}

float Analyzer::meter_hz(std::uint64_t q, float level) {
  if (!(level > settings_.gate_db) || sample_count_ < meter_len_) return 0.0f;
  auto found = pitch::yin(ffts_, copy(q - meter_len_, q), short_period_, meter_long_period_, 0.12f);
  if (found && found->aperiodicity < 0.3f) return rate_ / found->period;
  return 0.0f;
}

}  // namespace guitar_in::analyzer
