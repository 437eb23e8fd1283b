// What crosses to the page: detection events and the device records of the
// two device lists, written as compact JSON with keys in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "guitar_in/settings.hpp"

namespace guitar_in {

struct InputEvent {
  struct Started {
    std::string device;  // display name, or the replayed file's path as passed
    float sample_rate = 0.0f;
    std::uint16_t channels = 0;
  };
  struct Note {
    std::uint32_t id = 0;
    double t = 0.0;                     // wall-clock ms of the onset
    std::optional<std::int32_t> midi;   // none: a dead note
    float cents = 0.0f;
    bool power = false;
    float clarity = 0.0f;
    float strength = 0.0f;  // dB
    float level = 0.0f;     // dB
  };
  struct Rejected {
    double t = 0.0;
    analyzer::Reason reason = analyzer::Reason::Weak;
    std::optional<std::int32_t> midi;
    float clarity = 0.0f;
    float strength = 0.0f;
    float level = 0.0f;
  };
  struct Off {
    std::uint32_t id = 0;
    double t = 0.0;
  };
  struct Level {
    float db = 0.0f;
    float hz = 0.0f;  // 0 when no pitch is heard
  };
  struct Error {
    std::string message;
  };
  struct Ended {};

  // Declared in wire order: started, note, rejected, off, level, error, ended.
  std::variant<Started, Note, Rejected, Off, Level, Error, Ended> body;
};

const char* kind_name(const InputEvent& e);
std::string to_json(const InputEvent& e);

struct InputDevice {
  std::string id;  // opaque; passed back as `device` of input_start
  std::string name;
  std::uint16_t channels = 0;
  bool is_default = false;
};

std::string to_json(const InputDevice& d);
// Same text as to_json, as a value for an answer array.
nlohmann::ordered_json to_value(const InputDevice& d);

}  // namespace guitar_in
