// Settings, tone and device records as the page sends and reads them, and the
// events the host writes.
#include <gtest/gtest.h>

#include <limits>

#include "guitar_in/analyzer.hpp"
#include "guitar_in/events.hpp"
#include "guitar_in/monitor_types.hpp"
#include "guitar_in/settings.hpp"

namespace an = guitar_in::analyzer;
using guitar_in::InputEvent;
using nlohmann::json;

namespace {

// Returns the message of a ReadError, or "(read)" if the settings were accepted, so a bad input
// that slips through shows up as a text mismatch. Only ReadError is caught: malformed JSON makes
// json::parse throw its own exception, which fails the test, so each input must be valid JSON.
std::string read_error(const std::string& text) {
  try {
    an::settings_from_json(json::parse(text));
  } catch (const guitar_in::ReadError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(SettingsReader, RequiredFieldsAloneTakeTheDefaults) {
  // Only the first four fields are given. The other five must come out as the defaults checked
  // below, from pick_db 3 to dead_db 12.
  auto s = an::settings_from_json(json::parse(R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"})"));
  EXPECT_EQ(s.low_midi, 40.0f);
  EXPECT_EQ(s.high_midi, 88.0f);
  EXPECT_EQ(s.gate_db, -50.0f);
  EXPECT_EQ(s.power, an::Power::Auto);
  EXPECT_EQ(s.pick_db, 3.0f);
  EXPECT_EQ(s.retrigger_db, 6.0f);
  EXPECT_EQ(s.clarity, 0.7f);
  EXPECT_EQ(s.dead, an::Dead::Write);
  EXPECT_EQ(s.dead_db, 12.0f);
  // The debug text names the fields in snake case and in order, while the JSON keys are in camel
  // case. Floats use the debug form, so 40 reads 40.0.
  EXPECT_EQ(an::debug(s),
            "Settings { low_midi: 40.0, high_midi: 88.0, gate_db: -50.0, power: Auto, pick_db: 3.0, "
            "retrigger_db: 6.0, clarity: 0.7, dead: Write, dead_db: 12.0 }");
}

TEST(SettingsReader, EveryFieldFractionsAndExtraKeys) {
  // Unknown keys are skipped whatever their value, nested or null. "power2" checks that a key
  // which merely starts like a known one is not taken for it. The two raw strings join into one
  // JSON text.
  auto s = an::settings_from_json(json::parse(
      R"({"extra":[1,{"x":null}],"lowMidi":40.5,"highMidi":86,"gateDb":-61.25,"power":"always",)"
      R"("pickDb":4,"retriggerDb":7.5,"clarity":0.5,"dead":"ignore","deadDb":9,"power2":null})"));
  EXPECT_EQ(s.low_midi, 40.5f);
  EXPECT_EQ(s.gate_db, -61.25f);
  EXPECT_EQ(s.power, an::Power::Always);
  EXPECT_EQ(s.pick_db, 4.0f);
  EXPECT_EQ(s.retrigger_db, 7.5f);
  EXPECT_EQ(s.clarity, 0.5f);
  EXPECT_EQ(s.dead, an::Dead::Ignore);
  EXPECT_EQ(s.dead_db, 9.0f);
  // Off is the one power value that the inputs above leave out.
  EXPECT_EQ(an::settings_from_json(json::parse(R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"off"})")).power,
            an::Power::Off);
}

TEST(SettingsReader, ArrayFormIsFieldOrder) {
  auto obj = an::settings_from_json(json::parse(R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"})"));
  // An array gives the fields by position. Four elements cover the required fields, and the rest
  // take the same defaults as in the object form.
  EXPECT_EQ(an::settings_from_json(json::parse(R"([40,88,-50,"auto"])")), obj);
  // All nine positions are filled with values that differ from the defaults, so a skipped or
  // swapped element would show.
  auto full = an::settings_from_json(json::parse(R"([40,88,-50,"auto",1,2,0.25,"ignore",5])"));
  EXPECT_EQ(full.pick_db, 1.0f);
  EXPECT_EQ(full.retrigger_db, 2.0f);
  EXPECT_EQ(full.clarity, 0.25f);
  EXPECT_EQ(full.dead, an::Dead::Ignore);
  EXPECT_EQ(full.dead_db, 5.0f);
}

TEST(SettingsReader, ErrorTexts) {
  struct Case {
    const char* in;
    const char* error;
  };
  // An explicit null is an error even for pickDb, which may be left out: absent and null are not
  // the same. When several fields are missing, the first in field order is named, so the input
  // lacking both lowMidi and power reports lowMidi. Three or more choices read "expected one of",
  // two are joined by "or". An array of 3 is too short because power is required, and one of 10 is
  // too long because there are 9 fields.
  const Case cases[] = {
      {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto","pickDb":null})",
       "invalid type: null, expected f32"},
      {R"({"lowMidi":"40","highMidi":88,"gateDb":-50,"power":"auto"})",
       "invalid type: string \"40\", expected f32"},
      {R"({"lowMidi":true,"highMidi":88,"gateDb":-50,"power":"auto"})",
       "invalid type: boolean `true`, expected f32"},
      {R"({"lowMidi":40,"highMidi":[88],"gateDb":-50,"power":"auto"})",
       "invalid type: sequence, expected f32"},
      {R"({"lowMidi":40,"highMidi":88,"gateDb":-50})", "missing field `power`"},
      {R"({"highMidi":88,"gateDb":-50})", "missing field `lowMidi`"},
      {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"Auto"})",
       "unknown variant `Auto`, expected one of `off`, `auto`, `always`"},
      {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto","dead":"skip"})",
       "unknown variant `skip`, expected `write` or `ignore`"},
      {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":1})",
       "invalid type: integer `1`, expected a string"},
      {R"([40,88,-50])", "invalid length 3, expected struct Settings with 9 elements"},
      {R"([40,88,-50,"auto",3,6,0.7,"write",12,0])", "invalid length 10, expected fewer elements in array"},
      {R"([40,88,null,"auto"])", "invalid type: null, expected f32"},
      {"null", "invalid type: null, expected struct Settings"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Settings"},
      {"\"x\"", "invalid type: string \"x\", expected struct Settings"},
      {"false", "invalid type: boolean `false`, expected struct Settings"},
  };
  // The input is added to the failure message because several cases share the same error text.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.error) << c.in;
}

TEST(ToneReader, TextsAndErrors) {
  using guitar_in::monitor::Tone;
  EXPECT_EQ(guitar_in::monitor::tone_from_json(json("dry")), Tone::Dry);
  EXPECT_EQ(guitar_in::monitor::tone_from_json(json("clean")), Tone::Clean);
  EXPECT_EQ(guitar_in::monitor::tone_from_json(json("drive")), Tone::Drive);
  EXPECT_EQ(guitar_in::monitor::debug(Tone::Drive), "Drive");
  // Works like read_error, but takes a ready JSON value, as a tone is a bare string and not an
  // object.
  auto error = [](const json& v) -> std::string {
    try {
      guitar_in::monitor::tone_from_json(v);
    } catch (const guitar_in::ReadError& e) {
      return e.what();
    }
    return "(read)";
  };
  // Variant names are matched by case: "clean" is read above, "Clean" is refused.
  EXPECT_EQ(error(json("Clean")), "unknown variant `Clean`, expected one of `dry`, `clean`, `drive`");
  EXPECT_EQ(error(json(nullptr)), "invalid type: null, expected a string");
}

TEST(EventWriter, EveryKindInWireOrder) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    InputEvent e;
    const char* json;
  };
  // Output is compared as text, so key order and number form count as well as the values. Float
  // and double fields keep a fraction, such as 48000.0, while channels, id and midi are plain
  // integers. A note without a pitch writes "midi":null instead of dropping the key, and a NaN in
  // cents also becomes null. The device name and the error message contain a quote and a newline
  // to check escaping inside a whole event.
  const Case cases[] = {
      {{InputEvent::Started{"USB \"Audio\"", 48000.0f, 2}},
       R"({"kind":"started","device":"USB \"Audio\"","sampleRate":48000.0,"channels":2})"},
      {{InputEvent::Note{3, 1765800000123.25, 40, -3.5f, false, 0.95f, 20.0f, -12.5f}},
       R"({"kind":"note","id":3,"t":1765800000123.25,"midi":40,"cents":-3.5,"power":false,"clarity":0.95,"strength":20.0,"level":-12.5})"},
      {{InputEvent::Note{4, 10.0, std::nullopt, 0.0f, true, 0.3f, 9.0f, -20.0f}},
       R"({"kind":"note","id":4,"t":10.0,"midi":null,"cents":0.0,"power":true,"clarity":0.3,"strength":9.0,"level":-20.0})"},
      {{InputEvent::Note{5, 10.0, 41, nan, false, 1.0f, 9.0f, -20.0f}},
       R"({"kind":"note","id":5,"t":10.0,"midi":41,"cents":null,"power":false,"clarity":1.0,"strength":9.0,"level":-20.0})"},
      {{InputEvent::Rejected{11.5, an::Reason::SameNote, 45, 0.8f, 2.0f, -30.0f}},
       R"({"kind":"rejected","t":11.5,"reason":"sameNote","midi":45,"clarity":0.8,"strength":2.0,"level":-30.0})"},
      {{InputEvent::Rejected{11.5, an::Reason::Weak, std::nullopt, 0.0f, 1.0f, -60.0f}},
       R"({"kind":"rejected","t":11.5,"reason":"weak","midi":null,"clarity":0.0,"strength":1.0,"level":-60.0})"},
      {{InputEvent::Rejected{2e-3, an::Reason::Unclear, 52, 0.5f, 4.0f, -25.0f}},
       R"({"kind":"rejected","t":0.002,"reason":"unclear","midi":52,"clarity":0.5,"strength":4.0,"level":-25.0})"},
      {{InputEvent::Off{3, 12.0}}, R"({"kind":"off","id":3,"t":12.0})"},
      {{InputEvent::Level{-42.5f, 110.0f}}, R"({"kind":"level","db":-42.5,"hz":110.0})"},
      {{InputEvent::Error{"Stream lost\n"}}, R"({"kind":"error","message":"Stream lost\n"})"},
      {{InputEvent::Ended{}}, R"({"kind":"ended"})"},
  };
  for (const auto& c : cases) {
    // Started, Error and the rest are all wrapped in one InputEvent, so this single call must pick
    // the right writer and "kind" for each.
    EXPECT_EQ(guitar_in::to_json(c.e), c.json);
    // The page parses every event: each must be valid JSON.
    EXPECT_TRUE(json::accept(guitar_in::to_json(c.e))) << c.json;
  }
}

TEST(DeviceWriter, KeysInOrder) {
  guitar_in::InputDevice in{"pulse:Built-in", "Built-in Audio", 2, true};
  EXPECT_EQ(guitar_in::to_json(in),
            R"({"id":"pulse:Built-in","name":"Built-in Audio","channels":2,"isDefault":true})");
  // A plain nlohmann::json object sorts its keys, which would put channels before id. Equality
  // with the direct text therefore holds only if the value keeps the order in which the keys were
  // added.
  EXPECT_EQ(guitar_in::to_value(in).dump(), guitar_in::to_json(in));
  guitar_in::monitor::OutputDevice out{"alsa:default", "Default", false};
  EXPECT_EQ(guitar_in::monitor::to_json(out), R"({"id":"alsa:default","name":"Default","isDefault":false})");
  EXPECT_EQ(guitar_in::monitor::to_value(out).dump(), guitar_in::monitor::to_json(out));
}

TEST(DetectedDebug, VariantForms) {
  // This is the log form, not the wire form. Optional values read Some(40) or None, and positions
  // are whole numbers under the names onset or at, where the events above carry a time t.
  EXPECT_EQ(an::debug(an::Detected::Note{1, 2048, 40, -3.25f, false, 0.95f, 20.5f, -12.0f}),
            "Note { id: 1, onset: 2048, midi: Some(40), cents: -3.25, power: false, clarity: 0.95, "
            "strength: 20.5, level: -12.0 }");
  EXPECT_EQ(an::debug(an::Detected::Note{2, 9000, std::nullopt, 0.0f, true, 0.0f, 30.0f, -10.0f}),
            "Note { id: 2, onset: 9000, midi: None, cents: 0.0, power: true, clarity: 0.0, "
            "strength: 30.0, level: -10.0 }");
  EXPECT_EQ(an::debug(an::Detected::Off{2, 12345}), "Off { id: 2, at: 12345 }");
  // The reason prints as its variant name, SameNote, where the JSON event writes sameNote.
  EXPECT_EQ(an::debug(an::Detected::Rejected{77, an::Reason::SameNote, 45, 0.8f, 2.0f, -30.0f}),
            "Rejected { at: 77, reason: SameNote, midi: Some(45), clarity: 0.8, strength: 2.0, level: -30.0 }");
  // Level has no optional fields, and a zero hz still prints as 0.0.
  EXPECT_EQ(an::debug(an::Detected::Level{1024, -120.0f, 0.0f}), "Level { at: 1024, db: -120.0, hz: 0.0 }");
}

}  // namespace
