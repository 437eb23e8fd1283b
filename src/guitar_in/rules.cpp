// The detector's decisions: weak attacks, a weak attack's pitch check, a
// reading mixed with the note before, and what a pending onset becomes (a
// note, the same note picked again, a dead note or an unclear attack).
#include <algorithm>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {

// Far below the notes played so far: too quiet even for a pitch check.
// Until a note has been heard the typical level is a guess, and only the
// gate judges a level: a soft player's first notes lie far under it.
bool Analyzer::quiet(float attack) const { return heard_note_ && attack < typical_ - 24.0f; }

// The prior level counts while it still sounds just before the attack; a
// louder sound that has died away, or was damped 12 dB and more, does not
// make the next note weak.
bool Analyzer::weak(float strength, float attack, float pre, float prior) const {
  return quiet(attack) || strength < settings_.pick_db || (attack < prior - 5.0f && pre > prior - 12.0f) ||
         (heard_note_ && strength < settings_.pick_db + 6.0f && attack < typical_ - 5.0f);
}

// A weak attack is a note when its clear pitch differs from the one that
// sounded, or, with nothing sounding, when it was picked hard enough.
bool Analyzer::fresh(const Pending& p) const {
  const auto& b = p.best;
  if (!b || !(b->clarity >= settings_.clarity) || !(b->hz > 0.0f)) return false;
  if (p.prev && p.prev->midi) return std::fabs(midi_of(b->hz) - static_cast<float>(*p.prev->midi)) > 0.7f;
  return !p.prev && p.strength >= settings_.pick_db;
}

// The note before still rings into the reading: the two share a period that
// the earlier one divides a whole number of times (three or more), a pitch
// far below both.
bool Analyzer::mixed(const Pending& p, const Reading& r) const {
  if (!p.prev || !p.prev->midi || !(r.hz > 0.0f)) return false;
  const float ratio = midi_hz(static_cast<float>(*p.prev->midi)) / r.hz;
  return ratio > 2.9f && std::fabs(ratio - std::round(ratio)) < 0.03f * ratio;
}

bool Analyzer::decayed(const Pending& p) const {
  // A muted string dies within a few tens of milliseconds; a ringing one
  // keeps its level, however unclear its pitch reads.
  const std::uint64_t from = p.onset + static_cast<std::uint64_t>(0.05f * rate_);
  const std::uint64_t to = from + std::max<std::uint64_t>(512, low_period_);
  if (to > sample_count_ || sample_count_ - from > kRing) return true;  // too short to tell
  return db(from, to) < p.level - 8.0f;
}

Analyzer::Verdict Analyzer::verdict(const Pending& p) const {
  const auto& b = p.best;
  if (p.weak) return fresh(p) ? Verdict::Note : Verdict::Weak;
  if (b && b->clarity >= settings_.clarity) {
    // The sounding pitch picked again too softly: the earlier note sounds on.
    if (p.prev && p.prev->midi && *p.prev->midi == round_midi(midi_of(b->hz)) &&
        p.strength < settings_.retrigger_db)
      return Verdict::SameNote;
    return Verdict::Note;
  }
  if (settings_.dead == Dead::Write && p.level >= typical_ - settings_.dead_db && decayed(p))
    return Verdict::Dead;
  return Verdict::Unclear;
}

}  // namespace guitar_in::analyzer
