#include "guitar_in/settings.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "guitar_in/text.hpp"

namespace guitar_in {

namespace {
template <typename J>
std::string describe(const J& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case T::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case T::number_float: {
      double d = v.template get<double>();
      std::string s = text::display_f64(d);
      if (std::isfinite(d) && s.find('.') == std::string::npos) s += ".0";
      return "floating point `" + s + "`";
    }
    case T::string: return "string " + text::debug_text(v.template get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "value";
  }
}
}  // namespace

std::string describe_json(const nlohmann::json& v) { return describe(v); }
std::string describe_json(const nlohmann::ordered_json& v) { return describe(v); }

}  // namespace guitar_in

namespace guitar_in::analyzer {
namespace {

constexpr std::array<std::string_view, 9> kKeys = {
    "lowMidi", "highMidi", "gateDb", "power", "pickDb",
    "retriggerDb", "clarity", "dead", "deadDb"};

template <typename J>
[[noreturn]] void invalid_type(const J& v, std::string_view expected) {
  throw ReadError("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

template <typename J>
float read_f32(const J& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::number_integer: return static_cast<float>(v.template get<std::int64_t>());
    case T::number_unsigned: return static_cast<float>(v.template get<std::uint64_t>());
    case T::number_float: return static_cast<float>(v.template get<double>());
    default: invalid_type(v, "f32");
  }
}

template <typename J, std::size_t N>
std::size_t read_variant(const J& v, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) invalid_type(v, "a string");
  const auto& s = v.template get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (s == names[i]) return i;
  std::string allowed;
  if (N == 2) {
    allowed = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    allowed = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
      if (i) allowed += ", ";
      allowed += "`" + std::string(names[i]) + "`";
    }
  }
  throw ReadError("unknown variant `" + s + "`, expected " + allowed);
}

constexpr std::array<std::string_view, 3> kPower = {"off", "auto", "always"};
constexpr std::array<std::string_view, 2> kDead = {"write", "ignore"};

// Field i of the declaration order.
template <typename J>
void read_field(Settings& s, std::size_t i, const J& v) {
  switch (i) {
    case 0: s.low_midi = read_f32(v); break;
    case 1: s.high_midi = read_f32(v); break;
    case 2: s.gate_db = read_f32(v); break;
    case 3: s.power = static_cast<Power>(read_variant(v, kPower)); break;
    case 4: s.pick_db = read_f32(v); break;
    case 5: s.retrigger_db = read_f32(v); break;
    case 6: s.clarity = read_f32(v); break;
    case 7: s.dead = static_cast<Dead>(read_variant(v, kDead)); break;
    case 8: s.dead_db = read_f32(v); break;
  }
}

template <typename J>
Settings read_settings(const J& v) {
  Settings s;  // optional fields already hold their defaults
  if (v.is_object()) {
    std::array<bool, 9> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (it.key() == kKeys[i]) {
          read_field(s, i, it.value());
          seen[i] = true;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < 4; ++i)
      if (!seen[i]) throw ReadError("missing field `" + std::string(kKeys[i]) + "`");
    return s;
  }
  if (v.is_array()) {
    std::size_t n = v.size();
    if (n > kKeys.size())
      throw ReadError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < n; ++i) read_field(s, i, v[i]);
    if (n < 4)
      throw ReadError("invalid length " + std::to_string(n) + ", expected struct Settings with 9 elements");
    return s;
  }
  invalid_type(v, "struct Settings");
}

}  // namespace

Settings settings_from_json(const nlohmann::json& v) { return read_settings(v); }
Settings settings_from_json(const nlohmann::ordered_json& v) { return read_settings(v); }

std::string_view json_name(Reason r) {
  switch (r) {
    case Reason::Weak: return "weak";
    case Reason::SameNote: return "sameNote";
    case Reason::Unclear: return "unclear";
  }
  return "weak";
}

std::string debug(Power p) {
  switch (p) {
    case Power::Off: return "Off";
    case Power::Auto: return "Auto";
    case Power::Always: return "Always";
  }
  return "Off";
}

std::string debug(Dead d) { return d == Dead::Write ? "Write" : "Ignore"; }

std::string debug(Reason r) {
  switch (r) {
    case Reason::Weak: return "Weak";
    case Reason::SameNote: return "SameNote";
    case Reason::Unclear: return "Unclear";
  }
  return "Weak";
}

std::string debug(const Settings& s) {
  using text::debug_f32;
  return "Settings { low_midi: " + debug_f32(s.low_midi) +
         ", high_midi: " + debug_f32(s.high_midi) +
         ", gate_db: " + debug_f32(s.gate_db) +
         ", power: " + debug(s.power) +
         ", pick_db: " + debug_f32(s.pick_db) +
         ", retrigger_db: " + debug_f32(s.retrigger_db) +
         ", clarity: " + debug_f32(s.clarity) +
         ", dead: " + debug(s.dead) +
         ", dead_db: " + debug_f32(s.dead_db) + " }";
}

}  // namespace guitar_in::analyzer
