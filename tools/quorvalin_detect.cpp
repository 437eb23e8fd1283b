// Runs a WAV file through the note detector as fast as it goes and prints one
// line per result: kind, seconds from the file's start, and for notes the
// MIDI pitch (or "dead") and cents.
//
//   quorvalin-detect FILE.wav [--settings JSON] [--channel N]

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/settings.hpp"
#include "guitar_in/text.hpp"

namespace an = guitar_in::analyzer;

namespace {

// Rates audio is recorded at; a file declaring another is damaged.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

int usage() {
  std::fprintf(stderr, "usage: quorvalin-detect FILE.wav [--settings JSON] [--channel N]\n");
  return 2;
}

struct Printer {
  double rate;
  std::string line;

  std::string secs(std::uint64_t at) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(at) / rate);
    return buf;
  }
  void operator()(const an::Detected::Note& n) {
    line = "note " + secs(n.onset) + " " + (n.midi ? std::to_string(*n.midi) : "dead") + " " +
           guitar_in::text::display_f32(n.cents);
  }
  void operator()(const an::Detected::Off& o) { line = "off " + secs(o.at); }
  void operator()(const an::Detected::Rejected& r) {
    // strength and level tell why an attack was not taken
    line = "rejected " + secs(r.at) + " " + std::string(an::json_name(r.reason)) + " " +
           guitar_in::text::display_f32(r.strength) + " " + guitar_in::text::display_f32(r.level);
  }
  void operator()(const an::Detected::Level& l) {
    line = "level " + secs(l.at) + " " + guitar_in::text::display_f32(l.db) + " " +
           guitar_in::text::display_f32(l.hz);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  // without --settings: the detector's own defaults, a guitar in standard tuning
  std::optional<std::string> settings_text;
  long channel = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--settings" && i + 1 < argc) {
      settings_text = argv[++i];
    } else if (a == "--channel" && i + 1 < argc) {
      char* end = nullptr;
      channel = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || channel < 0 || channel > 65535) return usage();
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();

  an::Settings settings;
  try {
    if (settings_text) settings = an::settings_from_json(nlohmann::json::parse(*settings_text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvalin-detect: bad settings: %s\n", e.what());
    return 2;
  }

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "quorvalin-detect: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  // A damaged header can declare any rate; the detector's windows follow it.
  if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
    std::fprintf(stderr, "quorvalin-detect: %s: the sample rate %d Hz is not between %d and %d Hz\n", path.c_str(),
                 info.samplerate, kMinRate, kMaxRate);
    sf_close(file);
    return 1;
  }
  const float rate = static_cast<float>(info.samplerate);
  const int width = std::max(info.channels, 1);
  const int pick = static_cast<int>(std::min<long>(channel, width - 1));

  // The file goes through in blocks of 256 frames, as the file replay hands
  // them to the detector: an hour of audio is never held at once.
  auto start = std::chrono::steady_clock::now();
  an::Analyzer detector(settings, rate);
  std::vector<an::Detected> results;
  std::vector<an::Detected> all;
  std::vector<float> frames(256 * static_cast<std::size_t>(width));
  std::vector<float> mono(256);
  std::uint64_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, frames.data(), 256);
    if (got <= 0) break;
    // non-finite samples are silence to the detector itself
    for (sf_count_t i = 0; i < got; ++i) mono[i] = frames[static_cast<std::size_t>(i) * width + pick];
    detector.push(std::span<const float>(mono.data(), static_cast<std::size_t>(got)), results);
    all.insert(all.end(), results.begin(), results.end());
    results.clear();
    total += static_cast<std::uint64_t>(got);
  }
  sf_close(file);
  detector.finish_pending(detector.sample_count(), results);
  if (auto s = detector.take_sounding())
    results.push_back(an::Detected::Off{s->id, detector.sample_count()});
  all.insert(all.end(), results.begin(), results.end());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  Printer printer{rate, {}};
  std::string out;
  for (const auto& d : all) {
    std::visit(printer, static_cast<const an::Detected::variant&>(d));
    out += printer.line;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  double audio = static_cast<double>(total) / rate;
  std::fprintf(stderr, "detected %.3f s of audio in %.6f s: %.1fx real time\n", audio, secs,
               secs > 0 ? audio / secs : 0.0);
  return 0;
}
