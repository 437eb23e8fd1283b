// The analysis thread of every listening run, and the replay of WAV files.
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "guitar_in/analyzer.hpp"
#include "guitar_in/input.hpp"
#include "guitar_in/text.hpp"

namespace guitar_in {
namespace {

using analyzer::Analyzer;
using analyzer::Detected;

// The capture file's rate: fraction dropped, NaN and negatives 0, saturated.
int capture_rate(float rate) {
  // The test is negated so that NaN, for which > is false, returns here instead of reaching the
  // cast.
  if (!(rate > 0.0f)) return 0;
  if (rate > 2147483647.0f) return 2147483647;  // libsndfile keeps rates in an int
  return static_cast<int>(rate);
}

// Writes a mono float WAV through one libsndfile handle. A null handle means nothing is open, and
// append and finish then do nothing, so the destructor may follow an explicit finish without
// closing twice.
class CaptureFile {
 public:
  bool open(const std::string& path, float rate) {
    SF_INFO info{};
    info.samplerate = capture_rate(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    return file_ != nullptr;
  }
  void append(const std::vector<float>& s) {
    if (file_) sf_write_float(file_, s.data(), static_cast<sf_count_t>(s.size()));
  }
  void finish() {
    if (!file_) return;
    sf_write_sync(file_);
    sf_close(file_);
    file_ = nullptr;
  }
  ~CaptureFile() { finish(); }

 private:
  SNDFILE* file_ = nullptr;
};

// Turns detector results into timed events for the sink. It also holds the time of the last level
// log line, which starts at construction, so the first such line comes at least 500 ms into the
// run.
struct Analysis {
  EventSink on_event;
  float rate;
  std::chrono::steady_clock::time_point last_level_line = std::chrono::steady_clock::now();

  // An exception from the sink or from building the JSON counts as a failed send. In emit that
  // drops the rest of the batch and ends the analysis loop.
  bool send(const InputEvent& e) {
    try {
      return on_event(to_json(e));
    } catch (const std::exception&) {
      return false;
    }
  }

  // Converts a detector position to milliseconds, relative to the latest block's stamp. Both
  // positions become doubles before the subtraction because an onset often lies before the block,
  // where unsigned arithmetic would wrap. At 48000 Hz, position 4320 with a block at offset 4800
  // stamped 1000 ms gives -10 + 1000 = 990 ms.
  double time_of(std::uint64_t i, std::uint64_t block_offset, double block_time) const {
    return (static_cast<double>(i) - static_cast<double>(block_offset)) * 1000.0 / static_cast<double>(rate) +
           block_time;
  }

  // The results are swapped into a local batch and the emptied vector is swapped back at the end,
  // so the caller's list comes back empty but keeps its capacity, even when a send fails.
  bool emit(std::vector<Detected>& results, std::uint64_t block_offset, double block_time) {
    std::vector<Detected> batch;
    batch.swap(results);
    results.clear();
    bool ok = true;
    for (const auto& d : batch) {
      InputEvent e{InputEvent::Ended{}};  // replaced below
      if (auto* n = std::get_if<Detected::Note>(&d)) {
        const double t = time_of(n->onset, block_offset, block_time);
        diag::log("heard", "t=" + fixed1(t) + " " + analyzer::debug(d));
        e.body = InputEvent::Note{n->id, t, n->midi, n->cents, n->power, n->clarity, n->strength, n->level};
      } else if (auto* o = std::get_if<Detected::Off>(&d)) {
        const double t = time_of(o->at, block_offset, block_time);
        diag::log("heard", "t=" + fixed1(t) + " " + analyzer::debug(d));
        e.body = InputEvent::Off{o->id, t};
      } else if (auto* r = std::get_if<Detected::Rejected>(&d)) {
        const double t = time_of(r->at, block_offset, block_time);
        diag::log("heard", "t=" + fixed1(t) + " " + analyzer::debug(d));
        e.body = InputEvent::Rejected{t, r->reason, r->midi, r->clarity, r->strength, r->level};
      } else if (auto* l = std::get_if<Detected::Level>(&d)) {
        const auto now = std::chrono::steady_clock::now();
        // Only the log line is limited to one per 500 ms; the Level event itself is sent for each
        // result.
        if (now - last_level_line >= std::chrono::milliseconds(500)) {
          last_level_line = now;
          diag::log("level", fixed1(l->db) + " dB " + fixed1(l->hz) + " Hz");
        }
        e.body = InputEvent::Level{l->db, l->hz};
      }
      if (!send(e)) {
        ok = false;
        break;
      }
    }
    batch.clear();
    results.swap(batch);  // keep the list's room for the next block
    return ok;
  }

  static std::string fixed1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
  }
};

// Runs until the channel closes, a Stop or Error message arrives, or an event cannot be sent. Each
// of these leaves through the code after the loop, so the last note is closed and Ended is sent
// last in every case.
void analyse(MsgReceiver receiver, analyzer::Settings settings, EventSink on_event, bool live, float rate) {
  auto detector = std::make_unique<Analyzer>(settings, rate);
  Analysis a{std::move(on_event), rate};
  CaptureFile capture;
  bool capturing = false;
  if (live) {
    if (auto path = diag::wav_path("input")) {
      capturing = capture.open(path->string(), rate);
      if (capturing) diag::log("input", "recording to " + path->string());
    }
  }
  // A replay is never checked for silence. In a live run the check is disarmed for good by the
  // first block with a nonzero sample, or once the message has been sent.
  bool silence_armed = live;
  std::uint64_t zero_samples = 0;
  bool based = false;  // the current detector has had a block
  std::uint64_t base = 0;
  std::uint64_t block_offset = 0;
  double block_time = 0.0;
  std::vector<Detected> results;
  results.reserve(64);

  for (bool running = true; running;) {
    std::optional<Msg> m = receiver.recv();
    if (!m) break;
    if (auto* s = std::get_if<msg::Samples>(&*m)) {
      if (capturing) capture.append(s->samples);
      if (silence_armed) {
        bool all_zero = true;
        for (float v : s->samples)
          if (!(v == 0.0f)) {
            all_zero = false;
            break;
          }
        if (!all_zero) {
          silence_armed = false;
        } else {
          zero_samples += s->samples.size();
          // At 48000 Hz the count must exceed 144000 zero samples; with blocks of 512 that happens
          // on the 282nd block, at 144384.
          if (static_cast<float>(zero_samples) > 3.0f * rate) {
            diag::log("input", kSilenceLog);
            a.send(InputEvent{InputEvent::Error{kSilenceText}});
            silence_armed = false;
          }
        }
      }
      // The detector counts from its own first sample while the stream's positions run on. If a
      // new detector's first block is at 96000, base becomes 96000, and the next block at 96256
      // has offset 256.
      if (!based) based = true, base = s->pos;
      // A position before base gives 0, since the unsigned subtraction would wrap.
      block_offset = s->pos >= base ? s->pos - base : 0;
      block_time = s->t;
      detector->push(s->samples, results);
      running = a.emit(results, block_offset, block_time);
    } else if (auto* n = std::get_if<msg::Settings>(&*m)) {
      // The rate is read before the reset destroys the detector. Resetting first also frees the
      // old buffers before the new ones are allocated. The new detector counts from 0 again, so
      // based is cleared and the next block sets a new base.
      const float r = detector->rate();
      detector.reset();
      detector = std::make_unique<Analyzer>(n->settings, r);
      based = false;
    } else if (auto* e = std::get_if<msg::Error>(&*m)) {
      diag::log("input", "failed: " + e->text);
      a.send(InputEvent{InputEvent::Error{e->text}});
      running = false;
    } else {
      running = false;
    }
  }

  const std::uint64_t end = detector->sample_count();
  // The pending onset is closed first, so the Off is for whatever note sounds after that step and
  // comes last in the list. Its time is still worked out from the last block's offset and stamp.
  detector->finish_pending(end, results);
  if (auto sounding = detector->take_sounding()) results.push_back(Detected::Off{sounding->id, end});
  a.emit(results, block_offset, block_time);
  // The recording is closed before Ended goes out, so the file is finished by the time the sink
  // hears of the end.
  if (capturing) capture.finish();
  diag::log("input", "analysis ended");
  a.send(InputEvent{InputEvent::Ended{}});
}

// Sends the samples in blocks of 256, the last one possibly shorter: 600 samples go out as 256,
// 256 and 88. It ends early on a stop request or when the message channel refuses a block.
void replay(StopReceiver stop, MsgSender tx, std::vector<float> samples, float rate, std::optional<double> at) {
  // Blocks are stamped on the wall clock but paced on the monotonic one, so
  // that a clock adjustment cannot stall or rush the replay. A start asked
  // for a given time holds to it: a thread that starts late sends the blocks
  // already due at once, stamped where they belong.
  const double now_wall = wall_ms();
  const double start = at && std::isfinite(*at) ? *at : now_wall;
  // A start 200 ms in the past puts mono_start 200 ms back; at 48000 Hz the first 38 blocks, with
  // offsets up to 197.3 ms, are then due without any sleep.
  const auto mono_start = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(start - now_wall));
  std::uint64_t pos = 0;
  std::size_t left = samples.size();
  while (left > 0) {
    const std::size_t n = std::min<std::size_t>(256, left);
    // The offset is computed from the position rather than added up block by block, so late
    // wake-ups and rounding do not accumulate.
    const double offset_ms = static_cast<double>(pos) * 1000.0 / static_cast<double>(rate);
    const double due = offset_ms + start;
    std::this_thread::sleep_until(mono_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double, std::milli>(offset_ms)));
    std::optional<Unit> got;
    // A wait of zero only polls. Just a received value stops the replay; any other status lets it
    // go on.
    if (stop.recv_for(std::chrono::steady_clock::duration::zero(), got) == common::RecvStatus::value) break;
    const auto from = samples.begin() + static_cast<std::ptrdiff_t>(pos);
    if (!tx.send(msg::Samples{std::vector<float>(from, from + static_cast<std::ptrdiff_t>(n)), pos, due})) break;
    pos += 256;
    left -= n;
  }
  // Sent on every way out of the loop, so that the analysis leaves its own loop and closes the
  // last note.
  tx.send(msg::Stop{});
}

}  // namespace

std::optional<std::string> spawn_analysis(MsgReceiver receiver, const analyzer::Settings& settings,
                                          EventSink on_event, bool live, float rate) {
  try {
    // The lambda is not mutable, so its captures are const; through the shared pointer the
    // receiver can still be moved out into analyse.
    auto r = std::make_shared<MsgReceiver>(std::move(receiver));
    spawn_detached("guitar-in-analysis", [r, settings, e = std::move(on_event), live, rate] {
      analyse(std::move(*r), settings, e, live, rate);
    });
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> input_start_file(GuitarIn& state, const std::string& path, std::uint16_t channel,
                                            const analyzer::Settings& settings, EventSink on_event,
                                            std::optional<double> at) {
  // Comes before the file is opened, so the previous run is stopped even when this start fails.
  stop(state);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return std::string(sf_strerror(nullptr));
  const std::size_t width = info.channels > 0 ? static_cast<std::size_t>(info.channels) : 1;
  // A channel beyond the file's last one falls back to the last: channel 5 of a stereo file reads
  // channel 1.
  const std::size_t pick = std::min<std::size_t>(channel, width - 1);
  const float rate = static_cast<float>(info.samplerate);
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    sf_close(file);
    return std::string("The file has no sample rate");
  }
  // libsndfile scales integer samples by 2^-(bits-1) and passes floats through.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> all;
  // libsndfile counts items here, not frames, and wants a whole number of frames, hence a multiple
  // of the channel count.
  std::vector<float> buf(4096 * width);
  for (;;) {
    const sf_count_t got = sf_read_float(file, buf.data(), static_cast<sf_count_t>(buf.size()));
    if (got <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got);
  }
  sf_close(file);
  std::vector<float> mono;
  mono.reserve(all.size() / width + 1);
  // Steps through the interleaved items one frame at a time: with two channels and pick 1 it takes
  // items 1, 3, 5 and so on. NaN and infinities become 0.
  for (std::size_t i = pick; i < all.size(); i += width) mono.push_back(std::isfinite(all[i]) ? all[i] : 0.0f);

  auto [tx, rx] = common::channel<Msg>();
  auto [stop_tx, stop_rx] = common::channel<Unit>();
  try {
    auto s = std::make_shared<StopReceiver>(std::move(stop_rx));
    auto m = std::make_shared<std::vector<float>>(std::move(mono));
    spawn_detached("guitar-in-file", [s, t = tx, m, rate, at] { replay(std::move(*s), t, std::move(*m), rate, at); });
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  diag::log("input", "start file " + path + " " + text::display_f32(std::trunc(rate)) + " Hz " +
                         analyzer::debug(settings));
  // Sent before the analysis thread is spawned, so Started precedes every event of that thread.
  on_event(to_json(InputEvent{InputEvent::Started{path, rate, static_cast<std::uint16_t>(width)}}));
  if (auto err = spawn_analysis(std::move(rx), settings, on_event, false, rate)) return err;
  std::lock_guard lock(state.mutex);
  state.running = std::make_unique<Run>(std::move(tx), std::move(stop_tx));
  return std::nullopt;
}

}  // namespace guitar_in
