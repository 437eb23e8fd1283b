// Detection settings sent by the page, their enumerations and the rejection
// reasons, with their JSON and debug text forms.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace guitar_in {

// A JSON value the page sent could not be read; what() is the reason text
// that goes inside the dispatcher's invalid-args text.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a found JSON value is named in reader errors: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json(const nlohmann::json& v);
std::string describe_json(const nlohmann::ordered_json& v);

}  // namespace guitar_in

namespace guitar_in::analyzer {

enum class Power : std::uint8_t { Off, Auto, Always };
enum class Dead : std::uint8_t { Write, Ignore };
enum class Reason : std::uint8_t { Weak, SameNote, Unclear };

struct Settings {
  // a six-string guitar in standard tuning, as the page and the detect tool ask by default
  float low_midi = 40.0f;       // lowest MIDI pitch to detect (may be fractional)
  float high_midi = 88.0f;      // highest MIDI pitch to detect
  float gate_db = -50.0f;       // quieter input is not detected, dB
  Power power = Power::Auto;
  float pick_db = 3.0f;         // least attack strength of a note, dB
  float retrigger_db = 6.0f;    // strength needed to pick the sounding pitch again, dB
  float clarity = 0.7f;         // least pitch clarity of a pitched note, 0..1
  Dead dead = Dead::Write;
  float dead_db = 12.0f;        // dead-note window below the typical attack level, dB

  bool operator==(const Settings&) const = default;
};

// Reads an object (unknown keys skipped; members visited in the value's own
// order) or an array in field order. Throws ReadError with the reader's text.
Settings settings_from_json(const nlohmann::json& v);
Settings settings_from_json(const nlohmann::ordered_json& v);

std::string_view json_name(Reason r);  // "weak", "sameNote", "unclear"

std::string debug(Power p);   // Off, Auto, Always
std::string debug(Dead d);    // Write, Ignore
std::string debug(Reason r);  // Weak, SameNote, Unclear
std::string debug(const Settings& s);

}  // namespace guitar_in::analyzer
