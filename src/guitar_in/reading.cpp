// Pitch readings of the pending onset: one window read, the readings
// scheduled after the attack, and the last one when the onset is closed.
#include <algorithm>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {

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

}  // namespace guitar_in::analyzer
