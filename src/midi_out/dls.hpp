// The system synthesiser: FluidSynth playing the system's General MIDI
// SoundFont through the first audio driver that starts (PulseAudio, else
// JACK where a server runs, else ALSA). The SoundFont takes a while to
// load, so the synthesiser is made once and kept across selects; a select
// starts a fresh audio driver on it and a release stops that driver. The
// SoundFont is read once a driver has started: where none starts, the
// failure comes without that wait and no SoundFont is held.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fluidsynth.h>

#include "midi_out/midi_out.hpp"

namespace midi_out::dls {

inline constexpr const char* kSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
inline constexpr double kGain = 0.3;

// None when `status` is 0, else "<step> failed: <status>".
std::optional<std::string> check(int status, std::string_view step);

// FluidSynth's settings, a synthesiser and its loaded SoundFont.
class Engine {
 public:
  struct Options {
    std::string soundfont = kSoundFont;
    bool effects = true;  // reverb and chorus, left to the SoundFont's defaults
  };
  // The engine, or the error text of the step that failed.
  static std::unique_ptr<Engine> load(const Options& options, std::string& error);
  // The settings and the synthesiser only; the SoundFont comes with
  // load_soundfont().
  static std::unique_ptr<Engine> make(const Options& options, std::string& error);
  // Reads the SoundFont unless it is in already; the error text of a failure.
  std::optional<std::string> load_soundfont();
  bool soundfont_loaded() const { return loaded_; }
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  fluid_settings_t* settings() const { return settings_; }
  fluid_synth_t* synth() const { return synth_; }

 private:
  Engine() = default;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::string soundfont_;
  bool loaded_ = false;
};

// One MIDI message to the synthesiser at once: the status byte and up to
// two data bytes, a missing data byte read as 0 and any byte after the
// third ignored.
void play(fluid_synth_t* synth, std::span<const std::uint8_t> message);

// Audio drivers in the order they are tried.
std::vector<std::string> audio_drivers();

class DlsSynth : public Sink {
 public:
  // On the MIDI thread's engine, loaded at the first call and kept.
  static Opened open();
  // On `engine`, through the first of `drivers` that starts; the engine's
  // SoundFont is read then, if it is not in yet.
  static Opened open(Engine& engine, const std::vector<std::string>& drivers);
  ~DlsSynth() override;
  void send(std::span<const std::uint8_t> message) override;
  // The audio driver renders (silence too) all the time it runs: it is
  // stopped once no voice sounds, and started again from the same driver
  // name when messages come.
  bool rest() override;
  void wake() override;
  bool running() const { return driver_ != nullptr; }

 private:
  DlsSynth(Engine& engine, fluid_audio_driver_t* driver, std::string name)
      : engine_(engine), driver_(driver), name_(std::move(name)) {}
  Engine& engine_;
  fluid_audio_driver_t* driver_;
  std::string name_;
};

}  // namespace midi_out::dls
