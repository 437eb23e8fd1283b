/*
 * Checks how app::Dispatcher turns a command name and JSON arguments into a call of a route, and
 * how the outcome becomes an answer of a flag and a text. Most tests go through a fixture whose
 * routes write what reached them into a Recorder, so that a test can compare the decoded arguments
 * or see that no body ran. Exit and printing are replaced by lambdas that touch just the fixture's
 * fields. The later tests leave the recorder aside: one opens the process-wide log, one serves the
 * program's own routes, and the last calls the latency answer directly.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>

#include "diag/log.hpp"
#include "guitar_in/text.hpp"
#include "fakes.hpp"

using nlohmann::json;

namespace {

// Routes that record what reached them. The settings and tone readers stand
// in for the guitar input's: they refuse what the test marks as bad.
struct Recorder {
  // One name for each route body that ran, in call order. An empty list shows that a command was
  // refused before its body.
  std::vector<std::string> calls;
  // Overwritten by each recorded call, so a test has to know that its own call succeeded before it
  // reads this.
  json last;  // the arguments a route received, as JSON
  std::optional<double> sentAt;  // midi_send's `at`
  std::optional<double> sentFrom;  // and its `from`
  // Read at the time of the call, so a test can set it after the dispatcher has been built.
  std::optional<std::string> fail_with;

  // The call is recorded before the failure is looked at, so a body told to fail still counts as
  // having run.
  host::Answer done(std::string name, json seen) {
    calls.push_back(std::move(name));
    last = std::move(seen);
    if (fail_with) return host::Answer::error(*fail_with);
    return host::Answer::null();
  }

  // The route lambdas hold a pointer to this Recorder, which therefore has to outlive any
  // dispatcher built from them. The two readers hold no such pointer, just the string literal they
  // were given.
  app::Routes routes() {
    app::Routes r;
    auto check = [](const char* what) {
      return [what](const json& v) -> std::optional<std::string> {
        // A reason refuses the argument and none accepts it. Anything but the string "bad" passes,
        // whatever its type, so the tests can send settings of any shape.
        if (v.is_string() && v == "bad") return std::string("unknown variant `bad` of ") + what;
        return std::nullopt;
      };
    };
    r.guitar.read_settings = check("settings");
    r.guitar.read_tone = check("tone");
    r.guitar.input_start = [this](guitar_in::GuitarIn&, std::optional<std::string> device, std::uint16_t channel,
                                  std::optional<bool> low_latency, const json& settings, host::Channel on_event) {
      // None is stored as JSON null and a present value as itself. Of the outlet just its presence
      // is kept, since a pointer has no JSON form.
      return done("input_start", {{"device", device ? json(*device) : json()},
                                  {"channel", channel},
                                  {"lowLatency", low_latency ? json(*low_latency) : json()},
                                  {"settings", settings},
                                  {"onEvent", on_event.id},
                                  {"outlet", on_event.outlet != nullptr}});
    };
    // The empty braces make a null JSON value, so a command without arguments leaves null in
    // `last`.
    r.guitar.input_stop = [this](guitar_in::GuitarIn&) { return done("input_stop", {}); };
    r.guitar.input_settings = [this](guitar_in::GuitarIn&, const json& s) { return done("input_settings", s); };
    r.guitar.audio_inputs = [this] { return done("audio_inputs", {}); };
    r.guitar.input_start_file = [this](guitar_in::GuitarIn&, std::string path, std::uint16_t channel,
                                       const json& settings, host::Channel on_event, std::optional<double> at) {
      return done("input_start_file", {{"path", path}, {"channel", channel}, {"settings", settings}, {"onEvent", on_event.id},
                                       {"at", at ? json(*at) : json()}});
    };
    r.guitar.monitor_set = [this](bool enabled, std::optional<std::string> output, float volume_db, const json& tone) {
      // The volume is kept as the text of a 32-bit float and not as a number: a JSON number would
      // be widened to double, and 0.1 would then no longer compare equal to 0.1.
      return done("monitor_set", {{"enabled", enabled},
                                  {"output", output ? json(*output) : json()},
                                  {"volumeDb", guitar_in::text::json_f32(volume_db)},
                                  {"tone", tone}});
    };
    r.guitar.audio_outputs = [this] { return done("audio_outputs", {}); };
    r.guitar.monitor_latency = [this] { return done("monitor_latency", {}); };
    r.midi.midi_send = [this](midi_out::MidiOut&, common::TimedMidi events, std::optional<double> at,
                              std::optional<double> from) {
      // Starting from an explicit array makes an empty batch record as [] and not as null. Each
      // event becomes a two-element array such as [0.0,[144,60,100]].
      json list = json::array();
      for (auto& [delay, bytes] : events) list.push_back({delay, bytes});
      // Both times stay outside the JSON so that a test can compare them as optionals, with a
      // missing one told apart from zero.
      sentAt = at;
      sentFrom = from;
      return done("midi_send", list);
    };
    r.midi.midi_panic = [this](midi_out::MidiOut&) { return done("midi_panic", {}); };
    r.midi.midi_select = [this](midi_out::MidiOut&, std::string name) { return done("midi_select", name); };
    r.midi.midi_outputs = [this] { return done("midi_outputs", {}); };
    return r;
  }
};

// Each test gets a fresh fixture, so recorded calls, exits and the startup file do not carry over
// from one test to the next.
class DispatcherTest : public ::testing::Test {
 protected:
  // The actions are filled in before the dispatcher is made from them, which is why it is created
  // in the body and not in the initialiser list.
  DispatcherTest() : state("launch.gp") {
    // Recording the status instead of ending the process lets the test go on after quit_app and
    // look at the answer.
    actions.exit = [this](int status) { exits.push_back(status); };
    // The fault is read when the page is printed, so a test can set it between two calls. None
    // means that printing worked.
    actions.print_page = [this]() { return print_fault; };
    dispatcher = std::make_unique<app::Dispatcher>(state, actions, recorder.routes());
  }
  // The arguments must be valid JSON, as the parser throws otherwise. The parser also fixes the
  // number types the dispatcher sees: 1 is an integer, 1.5 and 1e3 are floating point.
  host::Answer call(const std::string& name, const std::string& args) {
    return dispatcher->serve(name, json::parse(args), outlet);
  }

  app::State state;
  app::HostActions actions;
  std::vector<int> exits;
  std::optional<std::string> print_fault;
  Recorder recorder;
  std::shared_ptr<RecordingOutlet> outlet = std::make_shared<RecordingOutlet>();
  // Declared last and so destroyed first, while the state, the actions and the recorder that its
  // routes point to still exist.
  std::unique_ptr<app::Dispatcher> dispatcher;
};

// Accepted by the recorder's reader and also by the program's own one in ProgramRoutes below.
constexpr const char* kSettings = R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"})";

}  // namespace

// Covers a change of case, blanks at either end, a prefix, a longer name and a name with a plugin
// prefix. The name is quoted back unchanged, so the empty one gives two blanks in a row: "Command
// not found".
TEST_F(DispatcherTest, NamesMatchWholeAndExactly) {
  for (const char* name : {"Quit_app", " quit_app", "quit_app ", "quit", "quit_app2", "plugin:dialog|open", ""}) {
    const auto a = call(name, "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, std::string("Command ") + name + " not found");
  }
  // quit_app would have recorded an exit, so an empty list shows that none of the near misses was
  // taken for it.
  EXPECT_TRUE(exits.empty());
}

// One refused call: `key` is the argument to be named in the answer, `reason` the part of the text
// that follows the command's name.
struct ArgCase {
  const char* command;
  std::string args;
  const char* key;
  std::string reason;
};

TEST_F(DispatcherTest, ArgumentErrorsOfEveryCommand) {
  const std::string S = kSettings;
  const std::string ch = R"("onEvent":{"__channel":7})";
  // These tails follow the description of what was found: "invalid type: null" and this one give
  // "invalid type: null, expected an unsigned 16-bit integer (0 to 65535)".
  const std::string U16 = ", expected an unsigned 16-bit integer (0 to 65535)";
  const std::string U8 = ", expected an unsigned 8-bit integer (0 to 255)";
  const std::string pair = ", expected a pair of a delay and the bytes of one message";
  // A required key that is absent is reported as missing, while one that is null has an invalid
  // type. For integers, a number of the wrong kind (1.5) is an invalid type, but a whole number
  // outside the range (-1 or 65536) is an invalid value. Optional arguments say "or null" in what
  // they expect.
  const ArgCase cases[] = {
      {"diag_log", "{}", "lines", "command diag_log missing required key lines"},
      {"diag_log", R"({"lines":null})", "lines", "invalid type: null, expected a sequence of strings"},
      {"diag_log", R"({"lines":"one"})", "lines", "invalid type: string \"one\", expected a sequence of strings"},
      {"diag_log", R"({"lines":["ok",1]})", "lines", "invalid type: integer `1`, expected a string"},
      // A long value is cut short in the text that goes back to the page.
      {"diag_log", "{\"lines\":\"" + std::string(300, 'a') + "\"}", "lines",
       "invalid type: string \"" + std::string(200, 'a') + "...\", expected a sequence of strings"},

      {"input_start", "{\"settings\":" + S + "," + ch + "}", "channel", "command input_start missing required key channel"},
      {"input_start", "{\"channel\":1.5,\"settings\":" + S + "," + ch + "}", "channel", "invalid type: floating point `1.5`" + U16},
      {"input_start", "{\"channel\":-1,\"settings\":" + S + "," + ch + "}", "channel", "invalid value: integer `-1`" + U16},
      {"input_start", "{\"channel\":65536,\"settings\":" + S + "," + ch + "}", "channel", "invalid value: integer `65536`" + U16},
      {"input_start", "{\"channel\":\"0\",\"settings\":" + S + "," + ch + "}", "channel", "invalid type: string \"0\"" + U16},
      {"input_start", "{\"channel\":null,\"settings\":" + S + "," + ch + "}", "channel", "invalid type: null" + U16},
      {"input_start", "{\"device\":3,\"channel\":0,\"settings\":" + S + "," + ch + "}", "device", "invalid type: integer `3`, expected a string or null"},
      {"input_start", "{\"channel\":0,\"lowLatency\":\"yes\",\"settings\":" + S + "," + ch + "}", "lowLatency", "invalid type: string \"yes\", expected a boolean or null"},
      {"input_start", "{\"channel\":0," + ch + "}", "settings", "command input_start missing required key settings"},
      {"input_start", "{\"channel\":0,\"settings\":\"bad\"," + ch + "}", "settings", "unknown variant `bad` of settings"},
      {"input_start", "{\"channel\":0,\"settings\":" + S + "}", "onEvent", "command input_start missing required key onEvent"},
      {"input_start", "{\"channel\":0,\"settings\":" + S + ",\"onEvent\":null}", "onEvent", "invalid type: null, expected a channel"},
      {"input_start", "{\"channel\":0,\"settings\":" + S + ",\"onEvent\":{\"__channel\":\"7\"}}", "onEvent", "invalid type: map, expected a channel"},
      // The first bad argument in table order is the one named.
      {"input_start", "{\"channel\":65536,\"settings\":\"bad\"}", "channel", "invalid value: integer `65536`" + U16},

      {"input_settings", "{}", "settings", "command input_settings missing required key settings"},
      {"input_settings", R"({"settings":"bad"})", "settings", "unknown variant `bad` of settings"},

      {"input_start_file", "{\"channel\":0,\"settings\":" + S + "," + ch + "}", "path", "command input_start_file missing required key path"},
      {"input_start_file", "{\"path\":null,\"channel\":0,\"settings\":" + S + "," + ch + "}", "path", "invalid type: null, expected a string"},
      {"input_start_file", "{\"path\":\"a.wav\",\"channel\":70000,\"settings\":" + S + "," + ch + "}", "channel", "invalid value: integer `70000`" + U16},
      {"input_start_file", "{\"path\":\"a.wav\",\"channel\":0," + ch + "}", "settings", "command input_start_file missing required key settings"},
      {"input_start_file", "{\"path\":\"a.wav\",\"channel\":0,\"settings\":" + S + "}", "onEvent", "command input_start_file missing required key onEvent"},

      {"monitor_set", R"({"volumeDb":0,"tone":"dry"})", "enabled", "command monitor_set missing required key enabled"},
      {"monitor_set", R"({"enabled":"true","volumeDb":0,"tone":"dry"})", "enabled", "invalid type: string \"true\", expected a boolean"},
      {"monitor_set", R"({"enabled":true,"output":false,"volumeDb":0,"tone":"dry"})", "output", "invalid type: boolean `false`, expected a string or null"},
      {"monitor_set", R"({"enabled":true,"tone":"dry"})", "volumeDb", "command monitor_set missing required key volumeDb"},
      {"monitor_set", R"({"enabled":true,"volumeDb":"-6","tone":"dry"})", "volumeDb", "invalid type: string \"-6\", expected a 32-bit float"},
      {"monitor_set", R"({"enabled":true,"volumeDb":null,"tone":"dry"})", "volumeDb", "invalid type: null, expected a 32-bit float"},
      {"monitor_set", R"({"enabled":true,"volumeDb":0})", "tone", "command monitor_set missing required key tone"},
      {"monitor_set", R"({"enabled":true,"volumeDb":0,"tone":"bad"})", "tone", "unknown variant `bad` of tone"},

      {"midi_send", "{}", "events", "command midi_send missing required key events"},
      {"midi_send", R"({"events":{}})", "events", "invalid type: map, expected a sequence of [delay, bytes] pairs"},
      {"midi_send", R"({"events":[[0,[144,60,100]],5]})", "events", "invalid type: integer `5`" + pair},
      {"midi_send", R"({"events":[[0]]})", "events", "invalid length 1" + pair},
      {"midi_send", R"({"events":[[0,[144],1]]})", "events", "invalid length 3" + pair},
      {"midi_send", R"({"events":[["0",[144]]]})", "events", "invalid type: string \"0\", expected a number"},
      {"midi_send", R"({"events":[[0,"90 3c"]]})", "events", "invalid type: string \"90 3c\", expected a sequence of bytes"},
      // One bad byte fails the whole batch.
      {"midi_send", R"({"events":[[0,[144,60,100]],[10,[128,60,256]]]})", "events", "invalid value: integer `256`" + U8},
      {"midi_send", R"({"events":[[0,[-1]]]})", "events", "invalid value: integer `-1`" + U8},
      {"midi_send", R"({"events":[],"at":"now"})", "at", "invalid type: string \"now\", expected a number or null"},
      {"midi_send", R"({"events":[],"from":[1]})", "from", "invalid type: sequence, expected a number or null"},
      {"midi_send", R"({"events":[[0,[1.5]]]})", "events", "invalid type: floating point `1.5`" + U8},

      {"midi_select", "{}", "name", "command midi_select missing required key name"},
      {"midi_select", R"({"name":null})", "name", "invalid type: null, expected a string"},
      {"midi_select", R"({"name":5})", "name", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto a = call(c.command, c.args);
    // EXPECT and not ASSERT, so that one wrong row does not hide the rows after it. The streamed
    // arguments tell which row it was.
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.text, common::invalid_args_text(c.key, c.command, c.reason)) << c.args;
  }
  // A refused call never reaches its body.
  EXPECT_TRUE(recorder.calls.empty());
  // The table builds its expected texts with invalid_args_text, so a change in that function would
  // go unnoticed there. This one is written out in full to pin the wording.
  EXPECT_EQ(call("input_start", "{}").text,
            "invalid args `channel` for command `input_start`: command input_start missing required key channel");
}

// A reader can refuse by throwing as well as by returning a reason. The exception's text takes the
// place of the reason, and the answer has the same form in both cases.
TEST_F(DispatcherTest, AReaderThatThrowsRefusesTheArgument) {
  app::Routes routes = recorder.routes();
  routes.guitar.read_settings = [](const json& v) -> std::optional<std::string> {
    if (!v.contains("power")) throw std::invalid_argument("missing field `power`");
    return std::nullopt;
  };
  // Declared before the dispatcher, whose route writes to it by reference.
  bool ran = false;
  routes.guitar.input_settings = [&](guitar_in::GuitarIn&, const json&) {
    ran = true;
    return host::Answer::null();
  };
  // A second dispatcher on the same state. The fixture's own keeps the recorder's routes and is
  // not used here.
  app::Dispatcher d(state, actions, std::move(routes));
  const auto a = d.serve("input_settings", json::parse(R"({"settings":{"lowMidi":40}})"), outlet);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "invalid args `settings` for command `input_settings`: missing field `power`");
  EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
  for (const char* name : {"input_stop", "audio_inputs", "audio_outputs", "monitor_latency", "midi_panic", "midi_outputs"}) {
    // The last two are not even objects, so a command that looked for a key in them could not
    // simply find it missing.
    for (const char* args : {"{}", R"({"junk":[1,2],"channel":-1})", "null", "[]"}) {
      const auto a = call(name, args);
      EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.text;
    }
  }
  // Six commands with four argument texts each make 24 calls, so each one reached its body exactly
  // once.
  EXPECT_EQ(recorder.calls.size(), 24u);
}

TEST_F(DispatcherTest, OptionalArgumentsMissingOrNullAreNone) {
  // Begins with a comma and closes the outer brace that each head leaves open; the two joined make
  // one valid object.
  const std::string tail = std::string(",\"settings\":") + kSettings + R"(,"onEvent":{"__channel":9}})";
  for (const std::string& head : {std::string(R"({"channel":0)"), std::string(R"({"device":null,"lowLatency":null,"channel":0)")}) {
    // ASSERT, because after a refused call `last` would still hold the arguments of an earlier
    // one.
    ASSERT_TRUE(call("input_start", head + tail).ok);
    EXPECT_EQ(recorder.last["device"], json());
    EXPECT_EQ(recorder.last["lowLatency"], json());
    EXPECT_EQ(recorder.last["onEvent"], 9);
    EXPECT_EQ(recorder.last["outlet"], true);
  }
  // 65535 is the highest channel that fits 16 bits, one below the value refused in the table
  // above. The unknown key "extra" is ignored.
  ASSERT_TRUE(call("input_start", R"({"device":"pulse:Mic","lowLatency":true,"channel":65535,"extra":"x")" + tail).ok);
  EXPECT_EQ(recorder.last["device"], "pulse:Mic");
  EXPECT_EQ(recorder.last["lowLatency"], true);
  EXPECT_EQ(recorder.last["channel"], 65535);
  EXPECT_EQ(recorder.last["settings"], json::parse(kSettings));

  for (const char* args : {R"({"enabled":true,"volumeDb":-6,"tone":"dry"})", R"({"enabled":true,"output":null,"volumeDb":-6,"tone":"dry"})"}) {
    ASSERT_TRUE(call("monitor_set", args).ok);
    EXPECT_EQ(recorder.last["output"], json());
  }
}

TEST_F(DispatcherTest, NumbersAreReadAtTheirWidth) {
  struct Case {
    const char* volume;
    const char* read;
  };
  // The values pass through a 32-bit float. 0.1 comes back as 0.1 without the digits of its double
  // form, 1e300 overflows to infinity, which is written as null, and 1e-50 is below the smallest
  // float and becomes 0.0. 3.4028235e38 is the largest float and survives.
  const Case volumes[] = {{"-6", "-6.0"}, {"0.1", "0.1"}, {"-12.5", "-12.5"}, {"1e300", "null"}, {"-1e300", "null"},
                          {"3.4028235e38", "3.4028235e+38"}, {"1e-50", "0.0"}};
  for (const auto& v : volumes) {
    ASSERT_TRUE(call("monitor_set", std::string(R"({"enabled":false,"volumeDb":)") + v.volume + R"(,"tone":"clean"})").ok);
    EXPECT_EQ(recorder.last["volumeDb"], v.read) << v.volume;
  }
  EXPECT_TRUE(std::isinf(common::to_f32(1e300)));
  // Rounding would go up to infinity from about 3.40282357e38, halfway between the largest float
  // and the next step. This value lies just under that.
  EXPECT_EQ(common::to_f32(3.40282356e38), FLT_MAX);  // within half an ulp of the top it rounds down

  // A negative delay, an empty message and a delay in exponent form are all passed on to the body
  // as they are, in the order sent. The dispatcher checks types and byte ranges, not whether the
  // bytes make a MIDI message.
  ASSERT_TRUE(call("midi_send", R"({"events":[[-5.5,[0,255]],[0,[]],[1e3,[144,60,100]]]})").ok);
  EXPECT_EQ(recorder.last, json::parse(R"([[-5.5,[0,255]],[0.0,[]],[1000.0,[144,60,100]]])"));
  EXPECT_EQ(recorder.sentAt, std::nullopt);
  // An empty batch still reaches the body with its time. The fraction .5 has to come through
  // exactly, so the time is carried as a double.
  ASSERT_TRUE(call("midi_send", R"({"events":[],"at":1765880000123.5})").ok);
  EXPECT_EQ(recorder.last, json::array());
  EXPECT_EQ(recorder.sentAt, 1765880000123.5);
  EXPECT_EQ(recorder.sentFrom, std::nullopt);
  // Whole numbers are accepted for both times and read as doubles.
  ASSERT_TRUE(call("midi_send", R"({"events":[[40,[176,7,90]]],"at":1765880000124,"from":40})").ok);
  EXPECT_EQ(recorder.sentFrom, 40.0);

  ASSERT_TRUE(call("input_start_file", std::string(R"({"path":"take.wav","channel":0,"settings":)") + kSettings +
                                           R"(,"onEvent":{"__channel":1}})")
                  .ok);
  EXPECT_EQ(recorder.last["channel"], 0);
  EXPECT_TRUE(recorder.last["at"].is_null());
  // Here `at` stands before the settings: the keys of an object are found by name, so their order
  // in the text does not matter.
  ASSERT_TRUE(call("input_start_file", std::string(R"({"path":"take.wav","channel":0,"at":1765880000500.5,"settings":)") +
                                           kSettings + R"(,"onEvent":{"__channel":1}})")
                  .ok);
  EXPECT_EQ(recorder.last["at"], 1765880000500.5);
}

// An error from a body is given back word for word, without the "invalid args" wording that
// argument errors carry.
TEST_F(DispatcherTest, BodyErrorsPassThroughUnchanged) {
  recorder.fail_with = "The audio input did not start";
  const auto a = call("input_start", std::string(R"({"channel":0,"settings":)") + kSettings + R"(,"onEvent":{"__channel":1}})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "The audio input did not start");
  recorder.fail_with = "MIDI output \"Synth\" not found";
  EXPECT_EQ(call("midi_select", R"({"name":"Synth"})").text, "MIDI output \"Synth\" not found");
}

// An exception in a body must not leave serve, or the page would wait for an answer that never
// comes. Its text becomes the error.
TEST_F(DispatcherTest, ABodyThatThrowsStillAnswers) {
  app::Routes routes = recorder.routes();
  routes.midi.midi_outputs = []() -> host::Answer { throw std::runtime_error("no MIDI service"); };
  app::Dispatcher d(state, actions, std::move(routes));
  const auto a = d.serve("midi_outputs", json::object(), outlet);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "no MIDI service");
}

// The first call takes the file out of the state, so a second one gets null. The text is JSON,
// hence the quotes around the name.
TEST_F(DispatcherTest, StartupFileIsTakenOnce) {
  EXPECT_EQ(call("startup_file", "{}").text, "\"launch.gp\"");
  EXPECT_EQ(call("startup_file", "{}").text, "null");
}

// The flag starts false and is set by the command. The recorded exit returns here, which is why
// there is an answer to look at; the one entry in `exits` shows a single call with status 0.
TEST_F(DispatcherTest, QuitAppAllowsExitAndExitsWithZero) {
  EXPECT_FALSE(state.allow_exit.load());
  const auto a = call("quit_app", R"({"ignored":1})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  EXPECT_TRUE(state.allow_exit.load());
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(DispatcherTest, PrintPagePassesTheFrameworkFaultOn) {
  EXPECT_EQ(call("print_page", "{}").text, "null");
  // The action reports its fault without a prefix; "runtime error: " is added on the way to the
  // answer.
  print_fault = "the web view is gone";
  const auto a = call("print_page", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "runtime error: the web view is gone");

  // With no print action set, the command still answers with an error.
  app::Dispatcher unwired(state, app::HostActions{}, recorder.routes());
  EXPECT_EQ(unwired.serve("print_page", json::object(), outlet).text, "runtime error: printing is not available");
}

TEST_F(DispatcherTest, ThePageReachesTheProcessLog) {
  // The only test that opens the process-wide log.
  EXPECT_EQ(call("diag_dir", "{}").text, "null");
  // With the log not yet open the line is dropped, yet the page gets the same null as on success.
  // The count further down shows that it was not saved up for later.
  EXPECT_EQ(call("diag_log", R"({"lines":["lost"]})").text, "null");

  // The process id keeps test runs that happen at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("dispatch-log-" + std::to_string(::getpid()));
  diag::LOG.open({dir});
  ASSERT_TRUE(diag::LOG.file());
  EXPECT_EQ(call("diag_dir", "{}").text, json(dir.string()).dump());
  EXPECT_EQ(call("diag_log", R"({"lines":[]})").text, "null");
  // The JSON escape in the second line is parsed into a real line break. The log has to write it
  // as a backslash and an n, or the rest would stand in the file as a line of its own.
  EXPECT_EQ(call("diag_log", R"({"lines":["1.250 [take] start","2.000 [take] stop\nforged"]})").text, "null");

  std::ifstream in(*diag::LOG.file());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // the state's MIDI thread may log its start in between: only the page's lines are counted
  std::vector<std::string> page;
  for (const auto& l : lines)
    if (l.find(" [page] ") != std::string::npos) page.push_back(l);
  ASSERT_EQ(page.size(), 2u);  // the two page lines; nothing from before the log was open
  // Just the end is compared, since what stands before the tag is put there by the log and not by
  // the page.
  EXPECT_TRUE(page[0].ends_with(" [page] 1.250 [take] start")) << page[0];
  EXPECT_TRUE(page[1].ends_with(" [page] 2.000 [take] stop\\nforged")) << page[1];
  std::filesystem::remove_all(dir);
}

// Uses the program's real routes, so the expectations have to hold on a machine with or without a
// MIDI service or audio devices.
TEST(ProgramRoutes, GuitarInputAndMidiServe) {
  app::State state(std::nullopt);
  app::Dispatcher d(state, app::HostActions{}, app::program_routes());
  auto outlet = std::make_shared<RecordingOutlet>();
  // The guitar input answers with its own bodies and readers.
  EXPECT_EQ(d.serve("input_stop", json::object(), outlet).text, "null");
  EXPECT_EQ(d.serve("input_settings", json::parse(std::string("{\"settings\":") + kSettings + "}"), outlet).text, "null");
  EXPECT_EQ(d.serve("monitor_latency", json::object(), outlet).text, "0.0");
  // The volume before it is valid, so the tone is the first bad argument. The reason comes from
  // the guitar input's own reader, which lists the tones it knows.
  EXPECT_EQ(d.serve("monitor_set", json::parse(R"({"enabled":false,"volumeDb":0,"tone":"loud"})"), outlet).text,
            "invalid args `tone` for command `monitor_set`: unknown variant `loud`, expected one of `dry`, `clean`, `drive`");
  EXPECT_EQ(d.serve("input_settings", json::parse(R"({"settings":{"power":"maybe"}})"), outlet).ok, false);
  const std::pair<const char*, const char*> midi[] = {
      {"midi_send", R"({"events":[[0,[144,60,100]]]})"}, {"midi_panic", "{}"}, {"midi_select", R"({"name":"builtin"})"}, {"midi_outputs", "{}"}};
  // The MIDI output answers for itself.
  for (const auto& [name, args] : midi) {
    const auto a = d.serve(name, json::parse(args), outlet);
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    // The list of outputs depends on the machine, so its text is checked separately below.
    if (std::string(name) != "midi_outputs") {
      EXPECT_EQ(a.text, "null") << name;
    }
  }
  // The keys are written in a fixed order, so the start of the text is the same whatever ports
  // follow.
  EXPECT_TRUE(d.serve("midi_outputs", json::object(), outlet).text.starts_with(R"({"system":true,"ports":[)"));
  const auto missing = d.serve("midi_select", json::parse(R"({"name":"no such port"})"), outlet);
  EXPECT_FALSE(missing.ok);
  // The first text comes when at least one MIDI API gave a client but no port had the name, the
  // second when no API gave one.
  EXPECT_TRUE(missing.text == "MIDI output \"no such port\" not found" || missing.text == "MIDI support could not be initialized")
      << missing.text;
  // Argument errors still come first.
  EXPECT_EQ(d.serve("midi_send", json::object(), outlet).text,
            "invalid args `events` for command `midi_send`: command midi_send missing required key events");
}

TEST(MonitorLatency, ZeroWhileTheMonitorIsOff) {
  // When off, the measured 12.5 is ignored and 0.0 given. When on, the number keeps a decimal
  // point (3.0, not 3) and the short form of a 32-bit float (0.1). NaN has no JSON form and
  // becomes null, still as a successful answer.
  const std::tuple<bool, float, const char*> cases[] = {
      {false, 12.5f, "0.0"}, {true, 12.5f, "12.5"}, {true, 0.1f, "0.1"}, {true, 3.0f, "3.0"}, {true, NAN, "null"}, {true, 1.5e-7f, "1.5e-7"}};
  for (const auto& [on, ms, text] : cases) {
    const auto a = app::monitor_latency_answer(on, ms);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, text);
  }
}
