// The meter's pitch: the frequency of the level results, and the legato
// notes it hears while a note sounds.
#include <algorithm>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {

float Analyzer::meter_hz(std::uint64_t q, float level) {
  if (!(level > settings_.gate_db) || sample_count_ < meter_len_) return 0.0f;
  auto found = pitch::yin(ffts_, copy(q - meter_len_, q), short_period_, meter_long_period_, 0.12f);
  if (found && found->aperiodicity < 0.3f) return rate_ / found->period;
  return 0.0f;
}

void Analyzer::follow_pitch(std::uint64_t q, float hz, float level, std::vector<Detected>& out) {
  auto forget = [&] {
    heard_midi_.reset();
    heard_count_ = 0;
  };
  if (!(hz > 0.0f) || !sounding_ || !sounding_->midi || sounding_->power || pending_ || candidate_)
    return forget();
  const float m = midi_of(hz);
  const float d = m - static_cast<float>(*sounding_->midi);
  const std::int32_t heard = round_midi(m);
  // An octave is more often the meter's error than a note.
  if (std::fabs(d) < 0.7f || (heard - *sounding_->midi) % 12 == 0 || m < settings_.low_midi - 0.5f ||
      m > settings_.high_midi + 0.5f)
    return forget();
  if (heard_midi_ == heard) {
    ++heard_count_;
  } else {
    heard_midi_ = heard;
    heard_count_ = 1;
  }
  if (heard_count_ < 2) return;
  forget();

  // The onset: the hop of the largest flux where the new pitch began.
  const std::uint64_t to = sat_sub(q, meter_interval_ + meter_len_ / 2);
  std::uint64_t from = sat_sub(q, 2 * meter_interval_ + meter_len_);
  if (last_onset_) from = std::max(from, *last_onset_ + min_gap_ + hop_);
  std::optional<FluxEntry> best;
  for (std::size_t i = 0; i < recent_flux_.size(); ++i) {
    const auto& e = recent_flux_[i];
    if (e.at >= from && e.at <= to && (!best || e.ratio > best->ratio)) best = e;
  }
  if (!best) return;
  const std::uint64_t p = refine_onset(best->at + hop_);
  if (last_onset_ && p <= *last_onset_ + min_gap_) return;
  const float attack = attack_db(p);
  const float strength = attack - db(sat_sub(p, std::max<std::uint64_t>(512, low_period_)), p);
  if (!(attack > settings_.gate_db)) return;
  accept(p, strength, strength, attack, level, false, out);
}

}  // namespace guitar_in::analyzer
