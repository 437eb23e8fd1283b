// Pitch reading of an accepted onset and its resolution into one result.
#include <algorithm>
#include <cmath>
#include <limits>

#include "guitar_in/analyzer.hpp"

namespace guitar_in::analyzer {
namespace {

std::int32_t round_midi(float m) {
  if (std::isnan(m)) return 0;
  const float r = std::round(m);
  if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

float midi_of(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::optional<Reading> Analyzer::read(std::span<const float> window) {
  // push keeps the stream finite; a window handed in from outside is made so
  // here, a non-finite sample read as silence.
  if (!std::all_of(window.begin(), window.end(), [](float x) { return std::isfinite(x); })) {
    if (window.data() != copy_buf_.data()) copy_buf_.assign(window.begin(), window.end());
    for (float& x : copy_buf_) x = std::isfinite(x) ? x : 0.0f;
    window = std::span<const float>(copy_buf_.data(), window.size());
  }
  auto found = pitch::yin(ffts_, window, short_period_, read_long_period_, 0.15f);
  if (!found) return std::nullopt;
  const float f0 = rate_ / found->period;
  const float ap = found->aperiodicity;
  const float fl = midi_hz(settings_.low_midi);

  spectrum_.assign(ffts_, window, rate_);
  auto [is_power, hz] = pitch::classify(spectrum_, f0, fl);

  // A chord read far above the lowest string is more likely a note's octave.
  if (settings_.power == Power::Auto && is_power && f0 >= 0.971f * fl &&
      midi_of(hz) > settings_.low_midi + 22.5f) {
    is_power = false;
    hz = f0;
  }
  while (hz < 0.971f * fl && hz > 0.0f) hz = 2.0f * hz;

  float clarity = 0.0f;
  if (!(hz > midi_hz(settings_.high_midi + 0.5f))) clarity = std::clamp(1.0f - ap, 0.0f, 1.0f);

  bool power = false;
  switch (settings_.power) {
    case Power::Off: power = false; break;
    case Power::Always: power = true; break;
    case Power::Auto: power = is_power; break;
  }
  return Reading{hz, clarity, power};
}

void Analyzer::schedule(std::uint64_t q, std::vector<Detected>& out) {
  const std::uint64_t n = read_len_;
  const std::uint64_t step = n / 2;
  while (pending_) {
    Pending& p = *pending_;
    const std::uint64_t s = p.read_from + read_delay_ + step * p.attempts;
    if (s + n > q) return;
    auto r = read(copy(s, s + n));
    p.attempts += 1;
    if (r && mixed(p, *r)) r.reset();
    if (r && (!p.best || r->clarity > p.best->clarity)) p.best = r;
    const bool clear = p.best && p.best->clarity >= settings_.clarity;
    const bool over = p.read_from + read_delay_ + n + step * p.attempts > p.read_from + read_limit_;
    if (clear || over) {
      Pending done = std::move(p);
      pending_.reset();
      resolve(std::move(done), out);
      return;
    }
  }
}

void Analyzer::finish_pending(std::uint64_t end, std::vector<Detected>& out) {
  // The input ends while an attack is measured: it is measured with what came.
  if (candidate_ && std::min(end, sample_count_) >= *candidate_ + attack_span_)
    measure_candidate(end, db(sat_sub(sample_count_, 512), sample_count_), out);
  close_pending(end, out);
}

void Analyzer::close_pending(std::uint64_t end, std::vector<Detected>& out) {
  if (!pending_) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  const std::uint64_t n = read_len_;
  const std::uint64_t s = p.read_from + read_delay_ + (n / 2) * p.attempts;
  const std::uint64_t e = std::min({s + n, end, sample_count_});
  if ((!p.best || p.best->clarity < settings_.clarity) && e > s + 256) {
    const std::uint64_t from = std::max(s, sat_sub(sample_count_, kRing));
    auto r = read(copy(from, e));
    if (r && mixed(p, *r)) r.reset();
    if (r && (!p.best || r->clarity > p.best->clarity)) p.best = r;
  }
  resolve(std::move(p), out);
}

void Analyzer::resolve(Pending p, std::vector<Detected>& out) {
  const auto& b = p.best;
  const bool mine = sounding_ && sounding_->id == p.id;
  if (b && b->clarity >= settings_.clarity) {
    const float m = midi_of(b->hz);
    const std::int32_t midi = round_midi(m);
    if (p.prev && p.prev->midi && *p.prev->midi == midi && p.strength < settings_.retrigger_db) {
      // The sounding pitch picked again too softly: the earlier note sounds on.
      if (mine) sounding_ = p.prev;
      out.push_back(detected::Rejected{p.onset, Reason::SameNote, midi, b->clarity, p.strength, p.level});
      return;
    }
    if (mine) {
      sounding_->midi = midi;
      sounding_->power = b->power;
    }
    typical_ = 0.3f * p.level + 0.7f * typical_;
    out.push_back(detected::Note{p.id, p.onset, midi, (m - std::round(m)) * 100.0f, b->power,
                                 b->clarity, p.strength, p.level});
    return;
  }
  const float c = b ? b->clarity : 0.0f;
  if (settings_.dead == Dead::Write && p.level >= typical_ - settings_.dead_db && decayed(p)) {
    out.push_back(detected::Note{p.id, p.onset, std::nullopt, 0.0f, settings_.power == Power::Always,
                                 c, p.strength, p.level});
    return;
  }
  if (mine) sounding_ = p.prev;
  std::optional<std::int32_t> midi;
  if (b) midi = round_midi(midi_of(b->hz));
  out.push_back(detected::Rejected{p.onset, Reason::Unclear, midi, c, p.strength, p.level});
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
  auto r = read(copy(s, s + read_len_));
  bool fresh = false;
  if (r && r->clarity >= settings_.clarity && r->hz > 0.0f) {
    const float m = midi_of(r->hz);
    if (sounding_ && sounding_->midi)
      fresh = std::fabs(m - static_cast<float>(*sounding_->midi)) > 0.7f;
    else if (!sounding_ && !pending_)
      fresh = c.strength >= settings_.pick_db;
  }
  if (fresh)
    accept(c.at, c.strength, c.level, level, out);
  else
    reject();
}

void Analyzer::follow_pitch(std::uint64_t q, float hz, float level, std::vector<Detected>& out) {
  auto forget = [&] {
    heard_midi_.reset();
    heard_count_ = 0;
  };
  if (!(hz > 0.0f) || !sounding_ || !sounding_->midi || sounding_->power || pending_ || check_ || candidate_)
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
  accept(p, strength, attack, level, out);
}

}  // namespace guitar_in::analyzer
