// What the detector emits: a pending onset's result, a note's end, and the
// results' text form.
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"
#include "guitar_in/text.hpp"

namespace guitar_in::analyzer {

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

void Analyzer::resolve(Pending p, std::vector<Detected>& out) {
  const auto& b = p.best;
  const bool mine = sounding_ && sounding_->id == p.id;
  const float c = b ? b->clarity : 0.0f;
  switch (verdict(p)) {
    case Verdict::SameNote:
      if (mine) sounding_ = p.prev;
      out.push_back(detected::Rejected{p.onset, Reason::SameNote, round_midi(midi_of(b->hz)), b->clarity,
                                       p.strength, p.level});
      return;
    case Verdict::Note: {
      const float m = midi_of(b->hz);
      const std::int32_t midi = round_midi(m);
      if (mine) {
        sounding_->midi = midi;
        sounding_->power = b->power;
        sounding_->hz = b->hz;
      }
      typical_ = 0.3f * p.level + 0.7f * typical_;
      heard_note_ = true;
      out.push_back(detected::Note{p.id, p.onset, midi, (m - std::round(m)) * 100.0f, b->power,
                                   b->clarity, p.strength, p.level});
      return;
    }
    case Verdict::Dead:
      out.push_back(detected::Note{p.id, p.onset, std::nullopt, 0.0f, settings_.power == Power::Always,
                                   c, p.strength, p.level});
      return;
    case Verdict::Weak:
      if (mine) sounding_ = p.prev;
      out.push_back(detected::Rejected{p.onset, Reason::Weak, std::nullopt, 0.0f, p.strength, p.level});
      return;
    case Verdict::Unclear: {
      if (mine) sounding_ = p.prev;
      std::optional<std::int32_t> midi;
      if (b) midi = round_midi(midi_of(b->hz));
      out.push_back(detected::Rejected{p.onset, Reason::Unclear, midi, c, p.strength, p.level});
      return;
    }
  }
}

// The sounding note ends when its level falls far below its peak or under
// the gate, though not right after an onset.
void Analyzer::end_note(std::uint64_t q, float level, std::vector<Detected>& out) {
  if (!sounding_) return;
  sounding_->peak = std::fmax(sounding_->peak, level);
  const bool guarded = last_onset_ && q < sat_add(*last_onset_, off_guard_);
  if (!guarded && (level < sounding_->peak - 30.0f || level < settings_.gate_db - 3.0f)) {
    close_pending(q, out);
    if (auto s = take_sounding()) out.push_back(detected::Off{s->id, q});
  }
}

}  // namespace guitar_in::analyzer
