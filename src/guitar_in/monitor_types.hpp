// The monitor's wire types: the tone the page chooses and the output devices
// it lists.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "guitar_in/settings.hpp"

namespace guitar_in::monitor {

enum class Tone : std::uint8_t { Dry, Clean, Drive };

// "dry", "clean" or "drive"; throws guitar_in::ReadError otherwise.
Tone tone_from_json(const nlohmann::json& v);
Tone tone_from_json(const nlohmann::ordered_json& v);
std::string debug(Tone t);  // Dry, Clean, Drive

struct OutputDevice {
  std::string id;  // opaque; passed back as `output` of monitor_set
  std::string name;
  bool is_default = false;
};

std::string to_json(const OutputDevice& d);
nlohmann::ordered_json to_value(const OutputDevice& d);

}  // namespace guitar_in::monitor
