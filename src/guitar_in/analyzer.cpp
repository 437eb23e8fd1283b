// The detector's state and durations, and the steps it runs at every hop.
#include "guitar_in/analyzer.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {
namespace {

using pitch::to_count;

// Seconds to whole samples, fraction dropped: 0.033 s at 44100 Hz is 1455.3, so 1455.
std::uint64_t duration(float factor, float rate) { return to_count(std::trunc(factor * rate)); }

// 2 * periods + 64, at most 8192.
std::size_t window_len(std::uint64_t period) {
  // 2 * 4064 + 64 is exactly 8192. Returning early for longer periods also keeps the doubling of a
  // huge period from wrapping.
  if (period > 4064) return 8192;
  return static_cast<std::size_t>(std::min<std::uint64_t>(2 * period + 64, 8192));
}

}  // namespace

float midi_hz(float m) { return 440.0f * std::exp2((m - 69.0f) / 12.0f); }

// Derives every length from the rate and the pitch range, so a change of settings needs a new
// detector. The hop is 130 samples at 48000 Hz (129.6 rounded) and stays within 64 to 512.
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
      recent_flux_(64),
      ring_shares_(15) {
  // Dividing by 1023, one less than the frame length, makes the window symmetric, with 0 at both
  // ends.
  for (std::size_t i = 0; i < kFrame; ++i)
    window_[i] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(i) / 1023.0f);

  // Rounded up so that a whole period fits. For low_midi 40 (82.4 Hz) at 48000 Hz this is 583
  // samples, which makes 19 blocks of 32.
  low_period_ = to_count(std::ceil(rate / midi_hz(settings.low_midi)));
  period_blocks_ = static_cast<std::size_t>(std::clamp<std::uint64_t>((low_period_ + 31) / 32, 2, 64));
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
  break_last_ = duration(0.005f, rate);
  flux_bins_ = std::min<std::uint64_t>(to_count(std::trunc(5000.0f / rate * 1024.0f)), 512);
  // The cap of kLag - 1 keeps the lag shorter than the ring of stored magnitudes. At 48000 Hz with
  // hop 130, 3.69 hops round to 4.
  lag_hops_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(0.01f * rate / static_cast<float>(hop_))), 1, kLag - 1);

  short_period_ = std::max<std::uint64_t>(
      to_count(std::floor(rate / midi_hz(settings.high_midi + 1.0f))), 2);
  meter_long_period_ = to_count(std::ceil(rate / midi_hz(settings.low_midi - 1.0f)));
  // Twelve semitones below the meter's limit, so a reading's window is longer. With low_midi 40 at
  // 48000 Hz the periods are 1235 and 618 samples, the windows 2534 and 1300.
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
  before_.reserve(longest);
  peaks_.reserve((2 * hop_ + kFrame) / 32 + period_blocks_ + 1);
  copy_buf_.reserve(longest);
}

std::optional<Sounding> Analyzer::take_sounding() {
  auto s = sounding_;
  sounding_.reset();
  return s;
}

// Hops depend only on the sample count, not on how the stream is cut into blocks. The first runs
// at 1024 samples, when a full frame exists, and the next ones every hop_ samples.
void Analyzer::push(std::span<const float> block, std::vector<Detected>& out) {
  const float c = dc_coef_;
  for (float x : block) {
    // One NaN would otherwise stay in the DC blocker for the rest of the run.
    if (!std::isfinite(x)) x = 0.0f;
    const float y = (x - dc_in_) + c * dc_out_;
    dc_in_ = x;
    dc_out_ = y;
    // Sample n is stored at n % kRing, so only the newest 65536 samples can be read back.
    sample_ring_[sample_count_ % kRing] = y;
    ++sample_count_;
    if (sample_count_ < next_frame_) continue;
    run_hop(sample_count_, out);
    next_frame_ += hop_;
  }
}

// q is the number of samples so far, so it is the position just past the newest sample.
void Analyzer::run_hop(std::uint64_t q, std::vector<Detected>& out) {
  // 1-6: flux, hop level, threshold, level windows and the onset candidate.
  const Hop hop = find_candidate(q);

  // 7: the candidate's attack window is complete.
  if (candidate_ && q >= sat_add(*candidate_, attack_wait_))
    measure_candidate(q, hop.level, out);

  // 8.
  remember(q, hop);

  // 9.
  schedule(q, out);

  // 10.
  end_note(q, hop.level, out);

  // 11: meter.
  if (q >= next_meter_) {
    // next_meter_ starts at 0, so the first hop already reports a level. Later ones wait for the
    // first hop at or past the interval: 1584 samples at 48000 Hz, which takes 13 hops of 130.
    next_meter_ = sat_add(q, meter_interval_);
    const float hz = meter_hz(q, hop.level);
    // Runs before the Level is appended, so notes it adds come ahead of that Level in the list.
    follow_pitch(q, hz, hop.level, out);
    out.push_back(detected::Level{q, hop.level, hz});
  }
}

}  // namespace guitar_in::analyzer
