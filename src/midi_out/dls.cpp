#include "midi_out/dls.hpp"

#include "midi_out/ports.hpp"

namespace midi_out::dls {

std::optional<std::string> check(int status, std::string_view step) {
  if (status == 0) return std::nullopt;
  return std::string(step) + " failed: " + std::to_string(status);
}

namespace {
// FluidSynth's calls that make an object answer none on failure.
int made(const void* object) { return object ? 0 : FLUID_FAILED; }
// A system reset alone leaves the voices sounding; silencing them must come
// after it.
void reset(fluid_synth_t* synth) {
  fluid_synth_system_reset(synth);
  fluid_synth_all_sounds_off(synth, -1);
}

}  // namespace

std::unique_ptr<Engine> Engine::load(const Options& options, std::string& error) {
  auto engine = make(options, error);
  if (!engine) return nullptr;
  if (auto e = engine->load_soundfont()) {
    error = *e;
    return nullptr;
  }
  return engine;
}

std::optional<std::string> Engine::load_soundfont() {
  if (loaded_) return std::nullopt;
  const int id = fluid_synth_sfload(synth_, soundfont_.c_str(), 1);
  if (auto e = check(id == FLUID_FAILED ? FLUID_FAILED : 0, "fluid_synth_sfload")) return e;
  loaded_ = true;
  return std::nullopt;
}

std::unique_ptr<Engine> Engine::make(const Options& options, std::string& error) {
  std::unique_ptr<Engine> engine(new Engine);
  engine->soundfont_ = options.soundfont;
  auto failed = [&](int status, std::string_view step) {
    if (auto e = check(status, step)) {
      error = *e;
      return true;
    }
    return false;
  };
  engine->settings_ = new_fluid_settings();
  if (failed(made(engine->settings_), "new_fluid_settings")) return nullptr;
  if (!options.effects) {
    fluid_settings_setint(engine->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(engine->settings_, "synth.chorus.active", 0);
  }
  // A General MIDI SoundFont is over 100 MB of samples: load each preset's
  // samples when a channel picks it, not all of them at start.
  fluid_settings_setint(engine->settings_, "synth.dynamic-sample-loading", 1);
  // Switching outputs must not change the level: at a gain of 1 a General
  // MIDI SoundFont played the song some 11 dB above the built-in synthesiser.
  fluid_settings_setnum(engine->settings_, "synth.gain", kGain);
  engine->synth_ = new_fluid_synth(engine->settings_);
  if (failed(made(engine->synth_), "new_fluid_synth")) return nullptr;
  return engine;
}

Engine::~Engine() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void play(fluid_synth_t* synth, std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  const int status = message[0];
  const int d1 = message.size() > 1 ? message[1] & 0x7F : 0;
  const int d2 = message.size() > 2 ? message[2] & 0x7F : 0;
  const int channel = status & 0x0F;
  // Results are ignored: a single message that the synthesiser refuses
  // changes nothing.
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90: fluid_synth_noteon(synth, channel, d1, d2); break;  // velocity 0 is a note off
    case 0xA0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7)); break;
    case 0xF0:
      if (status == 0xFF) reset(synth);
      break;
    default: break;  // a data byte where a status belongs
  }
}

std::vector<std::string> audio_drivers() {
  std::vector<std::string> out{"pulseaudio"};
  // FluidSynth's JACK driver would start a server of its own.
  if (jack_running()) out.push_back("jack");
  out.push_back("alsa");
  return out;
}

Opened DlsSynth::open() {
  // Only the MIDI thread comes here, so the kept engine needs no lock. It is
  // never destroyed: the MIDI thread is detached and its open output (and
  // FluidSynth's audio thread) may still play while the process exits, when a
  // static would be deleted under them.
  static Engine* kept = nullptr;
  if (!kept) {
    std::string error;
    kept = Engine::make({}, error).release();
    if (!kept) return {nullptr, error};
  }
  return open(*kept, audio_drivers());
}

Opened DlsSynth::open(Engine& engine, const std::vector<std::string>& drivers) {
  for (const auto& name : drivers) {
    if (fluid_settings_setstr(engine.settings(), "audio.driver", name.c_str()) != FLUID_OK) continue;
    if (auto* driver = new_fluid_audio_driver(engine.settings(), engine.synth())) {
      std::unique_ptr<Sink> sink(new DlsSynth(engine, driver, name));
      // the driver renders silence meanwhile; a failed read stops it again
      if (auto error = engine.load_soundfont()) return {nullptr, error};
      return {std::move(sink), std::nullopt};
    }
  }
  return {nullptr, check(FLUID_FAILED, "new_fluid_audio_driver")};
}

DlsSynth::~DlsSynth() {
  if (driver_) delete_fluid_audio_driver(driver_);
  // The kept synthesiser starts the next select as if new: every channel
  // at its defaults, no voice sounding. The voices stop only when a block
  // is rendered, so one is rendered here, now that no driver does.
  reset(engine_.synth());
  float left[64], right[64];
  fluid_synth_write_float(engine_.synth(), 64, left, 0, 1, right, 0, 1);
}

void DlsSynth::send(std::span<const std::uint8_t> message) { play(engine_.synth(), message); }

bool DlsSynth::rest() {
  if (!driver_) return true;
  if (fluid_synth_get_active_voice_count(engine_.synth()) > 0) return false;
  delete_fluid_audio_driver(driver_);
  driver_ = nullptr;
  return true;
}

void DlsSynth::wake() {
  if (driver_) return;
  // the settings may name another driver since: this output's own again
  fluid_settings_setstr(engine_.settings(), "audio.driver", name_.c_str());
  driver_ = new_fluid_audio_driver(engine_.settings(), engine_.synth());
}

}  // namespace midi_out::dls
