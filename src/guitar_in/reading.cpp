// Pitch readings of the pending onset: one window read, the readings
// scheduled after the attack, and the last one when the onset is closed.
#include <algorithm>
#include <cmath>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/detector_math.hpp"

namespace guitar_in::analyzer {
namespace {

// Below this share of the window's energy, what rose is the ringing note's
// wobble rather than a new note.
constexpr float kRisenShare = 0.1f;
// The share of a note's rise in its own partials that makes it the note
// rather than the octave or twelfth above it.
constexpr float kOwnShare = 0.25f;
// The normalised difference at a third or a fifth of the period that makes
// it the note's own period.
constexpr float kDivisorDip = 0.3f;
// Semitones from the ringing note's frequency within which a reading is
// the ringing note.
constexpr float kRingingNear = 0.7f;
// Semitones over a power chord's root of its notes and their octaves.
constexpr float kChordTones[] = {0.0f, 7.0f, 12.0f, 19.0f, 24.0f};
// Semitones over the lowest string within which a chord's root lies.
constexpr float kChordRootSpan = 22.5f;
// The share of a soft chord's fifth's rise that its root rises by, at
// least: a soft pick hardly raises the root of a steel string.
constexpr float kSoftRoot = 0.25f;
// How near a frequency ratio is to a whole number, as a share of it.
constexpr float kWhole = 0.03f;

// Two readings of one note: clear, and within half a semitone.
bool agree(const Reading& a, const Reading& b, float clarity) {
  return a.clarity >= clarity && b.clarity >= clarity && std::fabs(midi_of(a.hz) - midi_of(b.hz)) < 0.5f;
}

// The normalised difference's least value within two lags of a lag.
float dip_near(const std::vector<float>& dn, float lag, std::size_t* at) {
  float least = 2.0f;
  const long c = std::lround(lag);
  for (long t = c - 2; t <= c + 2; ++t)
    if (t >= 2 && t + 1 < static_cast<long>(dn.size()) && dn[static_cast<std::size_t>(t)] < least) {
      least = dn[static_cast<std::size_t>(t)];
      *at = static_cast<std::size_t>(t);
    }
  return least;
}

}  // namespace

// The period search takes the first lag that repeats well enough; a note
// whose attack blurs its own period (a high steel string) repeats better at
// a multiple of it. A third or a fifth of the period that repeats nearly as
// well is the note. Even divisors are left to the harmonic test: a low
// note's even partials alone repeat at half its period.
float Analyzer::whole_period(const std::vector<float>& dn, float period) const {
  for (int k : {5, 3}) {
    const float lag = period / static_cast<float>(k);
    if (lag < static_cast<float>(short_period_)) continue;
    std::size_t at = 0;
    const float dip = dip_near(dn, lag, &at);
    if (dip < kDivisorDip) {
      const float a = dn[at - 1], b = dn[at], c = dn[at + 1];
      const float den = (a - 2.0f * b) + c;
      const float shift = std::fabs(den) > 1e-9f ? std::clamp(((a - c) * 0.5f) / den, -1.0f, 1.0f) : 0.0f;
      return static_cast<float>(at) + shift;
    }
  }
  return period;
}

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
  float f0 = rate_ / found->period;
  float ap = found->aperiodicity;
  const float period = whole_period(ffts_.work().norm, found->period);
  f0 = rate_ / period;
  const float fl = midi_hz(settings_.low_midi);

  spectrum_.assign(ffts_, window, rate_);
  auto [is_power, hz] = pitch::classify(spectrum_, f0, fl);

  // A chord read far above the lowest string is more likely a note's octave.
  if (settings_.power == Power::Auto && is_power && f0 >= 0.971f * fl &&
      midi_of(hz) > settings_.low_midi + kChordRootSpan) {
    is_power = false;
    hz = f0;
  }
  while (hz < 0.971f * fl && hz > 0.0f) hz = 2.0f * hz;
  if (is_power) hz = pitch::chord_root(spectrum_, hz, fl);

  float clarity = 0.0f;
  if (!(hz > midi_hz(settings_.high_midi + 0.5f))) clarity = std::clamp(1.0f - ap, 0.0f, 1.0f);

  bool power = false;
  switch (settings_.power) {
    case Power::Off: power = false; break;
    case Power::Always: power = true; break;
    case Power::Auto: power = is_power; break;
  }
  return Reading{hz, clarity, power, f0};
}

void Analyzer::schedule(std::uint64_t q, std::vector<Detected>& out) {
  const std::uint64_t n = read_len_;
  const std::uint64_t step = n / 2;
  while (pending_) {
    Pending& p = *pending_;
    const std::uint64_t s = p.read_from + read_delay_ + step * p.attempts;
    if (s + n > q) return;
    auto r = take(p, s, s + n);
    p.attempts += 1;
    // The attack's first window often reads a glide, the body's thump or a
    // subharmonic clearly; the pitch is the one two windows in a row agree on.
    // But a fading fundamental leaves its octave to the later windows: an
    // earlier clear reading an octave below stays the note.
    const bool agreed = r && p.last && agree(*r, *p.last, settings_.clarity);
    const bool octave_below = agreed && p.best && p.best->clarity >= settings_.clarity &&
                              std::fabs(midi_of(r->hz) - midi_of(p.best->hz) - 12.0f) < 0.5f;
    if (r && (!p.best || r->clarity > p.best->clarity)) p.best = r;
    if (agreed && !octave_below) p.best = r;
    p.last = r;
    const bool clear = agreed && p.best->clarity >= settings_.clarity;
    const bool over = p.read_from + read_delay_ + n + step * p.attempts > p.read_from + read_limit_;
    if (clear || over) {
      Pending done = std::move(p);
      pending_.reset();
      resolve(std::move(done), out);
      return;
    }
  }
}

// One reading of the pending onset. With the note before still ringing,
// the window holds both: it reads their common period (or a chord on it), or
// the ringing pitch when the new note is an octave above (every partial of
// it is one of the ringing note's). The partials that rose since the onset
// are the new note's; when none rose, a common period far below both is no
// note.
std::optional<Reading> Analyzer::take(Pending& p, std::uint64_t s, std::uint64_t e) {
  auto r = read(copy(s, e));
  // A power chord whose fifth sounds over its root reads as the fifth
  // alone. The root is no chord's when it rang before the pick (a note held
  // under a new one) or nothing was picked (a legato step).
  if (r && !r->power && p.rise > 0.0f) {
    const float root = pitch::fifth_root(spectrum_, r->hz, midi_hz(settings_.low_midi));
    const bool rings = p.prev && p.prev->midi && *p.prev->midi == round_midi(midi_of(root));
    const std::uint64_t n = e - s;
    if (root > 0.0f && !rings && p.onset >= n && sample_count_ - (p.onset - n) <= kRing) {
      before_.assign(ffts_, copy(p.onset - n, p.onset), rate_);
      if (pitch::rose(spectrum_, before_, root)) {
        r->hz = root;
        r->power = settings_.power != Power::Off;
      }
    }
  }
  if (!r || !p.prev || !p.prev->midi) return r;
  const auto whole = [](float k) { return std::fabs(k - std::round(k)) < kWhole * k; };
  const float ring_hz = p.prev->hz > 0.0f ? p.prev->hz : midi_hz(static_cast<float>(*p.prev->midi));
  const float lowest_hz = midi_hz(settings_.low_midi);
  if (p.prev->power && r->power && p.rise < settings_.retrigger_db) {
    // A chord picked softly over a ringing chord reads as the ringing root,
    // as the two chords' common period, or as a chord under them whose
    // fifth is the ringing root. What rose is the new chord: its
    // fifth, whose partials the ringing chord lacks, or its root.
    const float k = ring_hz / r->hz;
    const bool held = std::fabs(midi_of(r->hz) - midi_of(ring_hz)) < kRingingNear || (k > 1.9f && whole(k)) ||
                      std::fabs(midi_of(ring_hz) - midi_of(r->hz) - 7.0f) < 0.5f;
    if (held) {
      if (auto hz = new_pitch(p, s, e)) {
        const float two_thirds = *hz * (2.0f / 3.0f);
        const bool root = two_thirds >= 0.971f * lowest_hz &&
                          pitch::band_peak(spectrum_, two_thirds) >= kSoftRoot * pitch::band_peak(spectrum_, *hz);
        const float f = root ? two_thirds : *hz;
        // A root far above the lowest string is some partial's wobble.
        if (std::fabs(midi_of(f) - midi_of(ring_hz)) >= 0.5f && midi_of(f) <= settings_.low_midi + kChordRootSpan)
          r->hz = f;
      }
    }
  } else if (!p.prev->power) {
    // A reading near the ringing note's own frequency is that note, even
    // where the new note pulls it over the semitone's edge.
    const bool at_ringing =
        !r->power && (p.prev->hz > 0.0f ? std::fabs(midi_of(r->hz) - midi_of(p.prev->hz)) < kRingingNear
                                        : round_midi(midi_of(r->hz)) == *p.prev->midi);
    // The ringing note a whole multiple of the reading (or of a chord
    // reading's octave below): the two notes' common period.
    const auto divides = [&](float f) { return ring_hz / f > 1.9f && whole(ring_hz / f); };
    // A period under the lowest string reads as its octave: the ringing note
    // a whole multiple of the period itself makes it their common one too.
    const bool low_period = r->period_hz > 0.0f && r->period_hz < 0.971f * lowest_hz;
    const bool common = divides(r->hz) || (r->power && divides(0.5f * r->hz)) || (low_period && divides(r->period_hz));
    // A period under the lowest string is no note of the guitar's: with a
    // note ringing it is the two notes' common period. The later windows
    // read the ringing pitch again, the same two notes.
    if (!r->power && low_period) p.common_hz = r->period_hz;
    const bool under = !r->power && p.common_hz > 0.0f && (at_ringing || r->period_hz == p.common_hz);
    // A pick well above the ringing level fills the window with itself.
    const bool loud = p.rise >= settings_.retrigger_db;
    // A chord read while a single note still rings may be the two notes
    // together (a legato step read as a root and its fifth): the partials
    // that rose tell. A chord whose own notes rose stays the chord.
    const bool chord_over_note = r->power && !loud;
    if ((at_ringing && !loud) || common || chord_over_note) {
      if (auto hz = new_pitch(p, s, e)) {
        const float from_root = midi_of(*hz) - midi_of(r->hz);
        const bool chord_tone = std::any_of(std::begin(kChordTones), std::end(kChordTones),
                                            [&](float t) { return std::fabs(from_root - t) < 0.5f; });
        // Two notes read together as a chord lie above its root, within
        // two octaves of it.
        const bool over_root = from_root > 0.5f && from_root < 23.5f;
        if (r->power && (chord_tone || !over_root) && !common && !at_ringing) return r;
        // The ringing note an even multiple of a common period leaves the
        // new note an odd one: an even multiple is its octave.
        // A re-pick of the ringing note itself is left to the guard below.
        const float c = under ? *hz / p.common_hz : 0.0f;
        const bool octave = under && whole(ring_hz / p.common_hz) && std::lround(ring_hz / p.common_hz) % 2 == 0 &&
                            c > 3.5f && whole(c) && std::lround(c) % 2 == 0;
        if (octave) *hz *= 0.5f;
        // What rose at a re-pick is the string's upper partials, not a
        // note two octaves and more above it.
        const float k = *hz / ring_hz;
        if (!(at_ringing && !octave && k > 3.5f && whole(k))) {
          r->hz = *hz;
          r->power = false;
        }
        return r;
      }
      // Too little rose to read a pitch from, and not the ringing note's
      // fundamental: a note an octave or a twelfth over it, whose partials
      // are all the ringing note's, was picked softly.
      if (at_ringing && !loud && risen_) {
        const int h = pitch::rose_alone(spectrum_, before_, ring_hz);
        if (h > 0 && midi_of(h * r->hz) <= settings_.high_midi + 0.5f) r->hz = h * r->hz;
      }
    }
  }
  if (mixed(p, *r)) return std::nullopt;
  return r;
}

// The pitch of the partials that rose over the spectrum just before the
// onset, by a harmonic sum that weighs the lower partials more (so the
// octave below, which holds the same partials, scores half). Reads the
// window's spectrum that read() left.
std::optional<float> Analyzer::new_pitch(const Pending& p, std::uint64_t s, std::uint64_t e) {
  const std::uint64_t n = e - s;
  risen_ = false;
  if (p.onset < n || sample_count_ - (p.onset - n) > kRing || spectrum_.mags.empty()) return std::nullopt;
  before_.assign(ffts_, copy(p.onset - n, p.onset), rate_);
  auto& after = spectrum_.mags;
  const auto& pre = before_.mags;
  const float bin = spectrum_.bin_hz;
  const std::size_t top = std::min<std::size_t>(after.size(), static_cast<std::size_t>(5000.0f / bin));
  float total = 0.0f, risen = 0.0f;
  for (std::size_t k = 0; k < top; ++k) {
    total += after[k] * after[k];
    after[k] = std::fmax(after[k] - pre[k], 0.0f);
    risen += after[k] * after[k];
  }
  risen_ = true;
  if (!(risen > kRisenShare * total)) return std::nullopt;

  // The largest rise among the partials of f within half a semitone of each.
  auto partial = [&](float f, int h, float* at_hz) {
    const std::size_t a = static_cast<std::size_t>(0.971f * h * f / bin);
    const std::size_t b = std::min(top, static_cast<std::size_t>(1.029f * h * f / bin) + 1);
    float peak = 0.0f;
    std::size_t at = a;
    for (std::size_t k = a; k < b; ++k)
      if (after[k] > peak) {
        peak = after[k];
        at = k;
      }
    if (at_hz) *at_hz = static_cast<float>(at) * bin;
    return peak;
  };
  auto partials = [&](float f) {
    int count = 0;
    while (count < 12 && (count + 1) * f / bin < static_cast<float>(top)) ++count;
    return count;
  };
  auto sq = [](float x) { return x * x; };

  float best_score = 0.0f, best_f = 0.0f;
  const int lo = static_cast<int>(std::ceil(settings_.low_midi));
  const int hi = static_cast<int>(std::floor(settings_.high_midi));
  for (int m = lo; m <= hi; ++m) {
    const float f = midi_hz(static_cast<float>(m));
    float score = 0.0f;
    for (int h = 1; h <= partials(f); ++h) score += partial(f, h, nullptr) / static_cast<float>(h);
    if (score > best_score) {
      best_score = score;
      best_f = f;
    }
  }
  if (!(best_f > 0.0f)) return std::nullopt;

  // The weighting favours the higher of two notes that share partials; the
  // lower one is the note when its own partials (not the higher's) rose too.
  for (bool lower = true; lower;) {
    lower = false;
    float energy = 0.0f;
    for (int h = 1; h <= partials(best_f); ++h) energy += sq(partial(best_f, h, nullptr));
    for (int d = 2; d <= 3 && !lower; ++d) {
      const float g = best_f / static_cast<float>(d);
      if (midi_of(g) < settings_.low_midi - 0.5f) break;
      float own = 0.0f;
      for (int h = 1; h <= partials(g); ++h)
        if (h % d != 0) own += sq(partial(g, h, nullptr));
      if (own > kOwnShare * energy) {
        best_f = g;
        lower = true;
      }
    }
  }

  // The frequency from the partials' peaks, weighted by their rise.
  float weighted = 0.0f, weight = 0.0f;
  for (int h = 1; h <= partials(best_f); ++h) {
    float at = 0.0f;
    const float peak = partial(best_f, h, &at);
    weighted += peak * at / static_cast<float>(h);
    weight += peak;
  }
  if (!(weight > 0.0f)) return std::nullopt;
  return weighted / weight;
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
    auto r = take(p, from, e);
    if (r && (!p.best || r->clarity > p.best->clarity)) p.best = r;
  }
  resolve(std::move(p), out);
}

}  // namespace guitar_in::analyzer
