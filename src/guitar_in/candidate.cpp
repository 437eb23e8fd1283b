// An onset candidate measured once its attack is complete and taken as the
// pending onset.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {
namespace {

// The break in the ringing period, dB, that makes an attack a pick.
constexpr float kPicked = 12.0f;
// The least rise, dB, at which a break in the period still counts.
constexpr float kHeld = -2.0f;

}  // namespace

void Analyzer::measure_candidate(std::uint64_t q, float level, std::vector<Detected>& out) {
  const std::uint64_t p = *candidate_;
  candidate_.reset();
  const float attack = attack_db(p);
  const float pre = db(sat_sub(p, std::max<std::uint64_t>(512, low_period_)), p);
  const float rise = attack - pre;
  // Over a ringing note, a re-pick of its pitch hardly lifts the level: its
  // strength, by which it is weak or not, is the largest of the rise, the
  // pick's own jump and the break in the ringing note's period.
  const bool ringing = sounding_ && sounding_->midi;
  float strength = rise, broke = 0.0f;
  if (ringing) {
    if (sounding_->hz > 0.0f) broke = period_break(p, sounding_->hz);
    strength = std::fmax(std::fmax(rise, pick_jump(p)), broke);
  }

  float prior = -FLT_MAX;
  const std::uint64_t after = sat_sub(p, lookback_);
  for (std::size_t i = 0; i < level_history_.size(); ++i) {
    const auto& e = level_history_[i];
    if (e.at > after && e.at <= p && !std::isnan(e.db)) prior = std::fmax(prior, e.db);
  }

  // A new wave counts where the level holds: a string damped under another
  // that rings on breaks the period too, but the level falls.
  const bool held = broke > 0.5f && rise > kHeld;
  if (!(rise > 0.5f || held) || !(attack > settings_.gate_db)) return;

  // A new wave where the old one held its period is a pick, however the
  // level moves around it.
  if (!(held && broke >= kPicked) && weak(strength, attack, pre, prior)) {
    // A weak attack is read like a note, but is one only when it brings a
    // new pitch: a legato note over a ringing one hardly rises.
    const bool near = pending_ && p < sat_add(pending_->onset, merge_gap_);
    if (!quiet(attack) && rise >= 1.0f && !near) {
      accept(p, strength, rise, attack, level, true, out);
      return;
    }
    out.push_back(detected::Rejected{p, Reason::Weak, std::nullopt, 0.0f, rise, attack});
    return;
  }
  accept(p, strength, rise, attack, level, false, out);
}

void Analyzer::accept(std::uint64_t p, float strength, float rise, float attack, float level, bool weak,
                      std::vector<Detected>& out) {
  heard_midi_.reset();
  heard_count_ = 0;
  if (pending_ && p < sat_add(pending_->onset, merge_gap_)) {
    pending_->read_from = p;
    pending_->attempts = 0;
    pending_->best.reset();
    pending_->last.reset();
    pending_->strength = std::fmax(pending_->strength, strength);
    pending_->level = std::fmax(pending_->level, attack);
    pending_->weak = pending_->weak && weak;
    pending_->rise = std::fmax(pending_->rise, rise);
  } else {
    close_pending(p, out);
    const std::uint32_t id = next_id_++;
    pending_ = Pending{sounding_, p, p, std::nullopt, id, strength, attack, 0, std::nullopt, weak, rise};
    sounding_ = Sounding{std::nullopt, id, level};
  }
  last_onset_ = p;
}

}  // namespace guitar_in::analyzer
