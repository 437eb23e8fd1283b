// The note detector of one listening run: onsets, pitched and dead notes,
// note ends, rejected attacks and levels from a mono sample stream. Positions
// count samples since the detector was made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "guitar_in/pitch.hpp"
#include "guitar_in/settings.hpp"

namespace guitar_in::analyzer {

namespace detected {
struct Note {
  std::uint32_t id = 0;
  std::uint64_t onset = 0;
  std::optional<std::int32_t> midi;  // none: a dead note
  float cents = 0.0f;
  bool power = false;
  float clarity = 0.0f;
  float strength = 0.0f;  // dB
  float level = 0.0f;     // dB
};
struct Off {
  std::uint32_t id = 0;
  std::uint64_t at = 0;
};
struct Rejected {
  std::uint64_t at = 0;
  Reason reason = Reason::Weak;
  std::optional<std::int32_t> midi;
  float clarity = 0.0f;
  float strength = 0.0f;
  float level = 0.0f;
};
struct Level {
  std::uint64_t at = 0;
  float db = 0.0f;
  float hz = 0.0f;  // 0 when no frequency was found
};
}  // namespace detected

struct Detected : std::variant<detected::Note, detected::Off, detected::Rejected, detected::Level> {
  using variant::variant;
  using Note = detected::Note;
  using Off = detected::Off;
  using Rejected = detected::Rejected;
  using Level = detected::Level;
};

// "Note { id: 1, onset: 2048, midi: Some(40), ... }" and the other variants.
std::string debug(const Detected& d);

struct Reading {
  float hz = 0.0f;
  float clarity = 0.0f;  // 0..1
  bool power = false;
  float period_hz = 0.0f;  // the period found, before it is raised to the lowest string
};

struct Sounding {
  std::optional<std::int32_t> midi;  // none until read, and for a dead note
  std::uint32_t id = 0;
  float peak = 0.0f;  // highest hop level since it started, dB
  bool power = false;
  float hz = 0.0f;  // the pitch read, 0 until read
};

struct Pending {
  std::optional<Sounding> prev;  // what sounded when the onset was accepted
  std::uint64_t onset = 0;
  std::uint64_t read_from = 0;
  std::optional<Reading> best;
  std::uint32_t id = 0;
  float strength = 0.0f;  // the larger of the level's rise and the pick's jump
  float level = 0.0f;
  std::uint32_t attempts = 0;
  std::optional<Reading> last;  // the reading of the window before
  bool weak = false;  // a weak attack: a note only when it reads a new pitch
  float rise = 0.0f;  // the level's rise alone, dB
  float common_hz = 0.0f;  // a period read under the lowest string, 0: none
};

// f(m) = 440 * 2^((m - 69) / 12) in single precision.
float midi_hz(float m);

// Bounded queue, oldest first; allocated once.
template <typename T>
class History {
 public:
  explicit History(std::size_t capacity) : buf_(capacity) {}
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const T& operator[](std::size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
  const T& front() const { return buf_[head_]; }
  void pop_front() {
    head_ = (head_ + 1) % buf_.size();
    --len_;
  }
  void clear() { head_ = len_ = 0; }
  void push_back(const T& v) {
    if (len_ == buf_.size()) pop_front();
    buf_[(head_ + len_) % buf_.size()] = v;
    ++len_;
  }

 private:
  std::vector<T> buf_;
  std::size_t head_ = 0, len_ = 0;
};

class Analyzer {
 public:
  static constexpr std::size_t kRing = 65536;
  static constexpr std::size_t kFrame = 1024;

  // Everything the detector needs is allocated here; push then runs without
  // allocating (apart from the caller's result list).
  Analyzer(const Settings& settings, float rate);
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  // Samples in stream order; results are appended in the order they arise.
  void push(std::span<const float> block, std::vector<Detected>& out);

  // Closes the pending onset with the samples before `end`, first taking an
  // onset candidate whose attack has begun.
  void finish_pending(std::uint64_t end, std::vector<Detected>& out);

  // One pitch reading of a window.
  std::optional<Reading> read(std::span<const float> window);

  std::uint64_t sample_count() const { return sample_count_; }
  // Takes the sounding note (none afterwards), for the end of the input.
  std::optional<Sounding> take_sounding();
  const Settings& settings() const { return settings_; }
  float rate() const { return rate_; }
  unsigned hop() const { return hop_; }
  std::size_t read_len() const { return read_len_; }

 private:
  // The measures of one hop that the steps after the onset search use.
  struct Hop {
    float flux = 0.0f;
    float level = 0.0f;      // dB of the hop's last 512 samples
    float threshold = 0.0f;  // the flux a peak must exceed
    float rise = 0.0f;       // dB of the short level over the quietest recent one
  };
  // What a pending onset becomes once its pitch is read.
  enum class Verdict : std::uint8_t { Note, SameNote, Dead, Unclear, Weak };

  // analyzer.cpp: the steps of one hop, in order.
  void run_hop(std::uint64_t q, std::vector<Detected>& out);

  // levels.cpp: levels and copies of the sample ring.
  float db(std::uint64_t from, std::uint64_t to) const;
  float attack_db(std::uint64_t p) const;
  float edge_db(std::uint64_t from, std::uint64_t to) const;
  float pick_jump(std::uint64_t p) const;
  float unrepeated(std::uint64_t from, std::uint64_t to, float period) const;
  float period_break(std::uint64_t p, float hz) const;
  std::span<const float> copy(std::uint64_t from, std::uint64_t to);

  // onsets.cpp: flux, level rise, the ringing period's break and the onset candidate.
  Hop find_candidate(std::uint64_t q);
  void remember(std::uint64_t q, const Hop& hop);
  float flux(std::uint64_t q);
  std::uint64_t refine_onset(std::uint64_t q);
  std::optional<std::uint64_t> period_broke(std::uint64_t q, float level);

  // candidate.cpp: a candidate's attack measured and taken as an onset.
  void measure_candidate(std::uint64_t q, float level, std::vector<Detected>& out);
  void accept(std::uint64_t p, float strength, float rise, float attack, float level, bool weak,
              std::vector<Detected>& out);

  // reading.cpp: the pitch readings of the pending onset.
  void schedule(std::uint64_t q, std::vector<Detected>& out);
  float whole_period(const std::vector<float>& dn, float period) const;
  std::optional<Reading> take(Pending& p, std::uint64_t s, std::uint64_t e);
  std::optional<float> new_pitch(const Pending& p, std::uint64_t s, std::uint64_t e);
  void close_pending(std::uint64_t end, std::vector<Detected>& out);

  // rules.cpp: the decisions.
  bool quiet(float attack) const;
  bool weak(float strength, float attack, float pre, float prior) const;
  bool fresh(const Pending& p) const;
  bool mixed(const Pending& p, const Reading& r) const;
  bool decayed(const Pending& p) const;
  Verdict verdict(const Pending& p) const;

  // results.cpp: the results of a pending onset and of a note's end.
  void resolve(Pending p, std::vector<Detected>& out);
  void end_note(std::uint64_t q, float level, std::vector<Detected>& out);

  // meter.cpp: the meter's pitch and the legato notes it hears.
  float meter_hz(std::uint64_t q, float level);
  void follow_pitch(std::uint64_t q, float hz, float level, std::vector<Detected>& out);

  Settings settings_;
  float rate_;
  pitch::Ffts ffts_;
  float dc_in_ = 0.0f, dc_out_ = 0.0f, dc_coef_;
  std::vector<float> sample_ring_;
  std::uint64_t sample_count_ = 0;
  unsigned hop_;
  std::uint64_t next_frame_ = kFrame;
  std::array<float, kFrame> window_;
  std::array<float, 512> prev_log_mag_{};
  std::array<float, 512> soft_mag_{};  // this hop's compressed magnitudes
  // Compressed magnitudes of the last hops, the lagged flux's reference.
  static constexpr std::size_t kLag = 8;
  std::array<std::array<float, 512>, kLag> log_mags_{};
  std::size_t log_mag_at_ = 0;
  float lag_flux_ = 0.0f, prev_lag_ = 0.0f, prev2_lag_ = 0.0f, lag_mean_ = 0.0f, prev_lag_threshold_ = 0.0f;
  History<float> flux_history_;
  History<float> db_history_;
  struct LevelEntry {
    std::uint64_t at = 0;
    float db = 0.0f;
  };
  History<LevelEntry> level_history_;
  float prev_flux_ = 0.0f, prev2_flux_ = 0.0f;
  float prev_rise_ = 0.0f, prev2_rise_ = 0.0f;
  float prev_threshold_;
  std::optional<std::uint64_t> last_onset_, candidate_, last_candidate_;
  std::optional<Pending> pending_;
  std::optional<Sounding> sounding_;
  std::uint32_t next_id_ = 1;
  float typical_;
  bool heard_note_ = false;  // a pitched note has set the typical level
  std::uint64_t next_meter_ = 0;

  // The meter's pitch while a note sounds: the same new pitch twice in a row
  // is a note picked without a rise (legato).
  std::optional<std::int32_t> heard_midi_;
  std::uint32_t heard_count_ = 0;
  struct FluxEntry {
    std::uint64_t at = 0;
    float ratio = 0.0f;  // flux over its threshold
  };
  History<FluxEntry> recent_flux_;

  // The share of the newest span that the ringing note's period does not
  // repeat, hop by hop, and the period it is followed at (0: none yet).
  History<float> ring_shares_;
  float ring_period_ = 0.0f;
  float ring_hz_ = 0.0f;  // the sounding pitch the period was found for
  std::optional<std::uint64_t> break_from_;  // the hop the share first rose at
  float break_over_ = 0.0f;                  // the share it must stay at
  std::uint64_t break_last_;                 // how long past a period it must

  // Durations in samples and the lengths and periods that follow from the
  // settings; fixed for the detector's life.
  std::uint64_t low_period_;  // period of the lowest pitch, the least span of a level
  std::size_t period_blocks_;  // blocks of 32 samples an attack's rise is measured over
  std::uint64_t attack_span_, attack_wait_;
  std::uint64_t min_gap_, attack_len_, lookback_, level_span_, merge_gap_, off_guard_,
      meter_interval_, read_delay_, read_limit_;
  std::uint64_t flux_bins_;
  std::size_t lag_hops_;
  std::size_t meter_len_, read_len_;
  std::uint64_t short_period_, meter_long_period_, read_long_period_;

  // Work space, sized once.
  pitch::RealTransform frame_{kFrame};
  std::vector<float> peaks_;
  std::vector<float> copy_buf_;
  pitch::Spectrum spectrum_;
  pitch::Spectrum before_;  // the spectrum just before a pending onset
  bool risen_ = false;      // new_pitch left the rise over before_ in spectrum_
};

}  // namespace guitar_in::analyzer
