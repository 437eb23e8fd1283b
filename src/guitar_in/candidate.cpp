// An onset candidate measured once its attack is complete, a weak one
// checked by its pitch, and an attack taken as the pending onset.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {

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

  if (weak(strength, attack, pre, prior)) {
    if (!quiet(attack) && strength >= 1.0f && !check_) {
      check_ = Check{p, strength, attack};
      return;
    }
    out.push_back(detected::Rejected{p, Reason::Weak, std::nullopt, 0.0f, strength, attack});
    return;
  }
  accept(p, strength, attack, level, out);
}

void Analyzer::check_pitch(std::uint64_t q, float level, std::vector<Detected>& out) {
  if (!check_) return;
  const Check c = *check_;
  auto reject = [&] { out.push_back(detected::Rejected{c.at, Reason::Weak, std::nullopt, 0.0f, c.strength, c.level}); };
  if (last_onset_ && *last_onset_ + min_gap_ >= c.at) {
    check_.reset();
    reject();
    return;
  }
  const std::uint64_t s = c.at + read_delay_;
  if (q < s + read_len_) return;
  check_.reset();
  if (fresh(c, read(copy(s, s + read_len_))))
    accept(c.at, c.strength, c.level, level, out);
  else
    reject();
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

}  // namespace guitar_in::analyzer
