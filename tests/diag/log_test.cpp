/*
 * Tests the log from its text helpers up to the files on disk. Time text, escaping, cutting and
 * folder choice are checked as plain functions with tables; the Journal tests then open real files
 * in a temporary folder and read them back while the journal still holds them. A journal takes the
 * first folder it can use, writes a header line naming its file, and turns itself off when no
 * folder works. Line counts in these tests therefore include the header.
 */
#include "diag/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Binary mode keeps the bytes as written, so escapes and line ends are compared exactly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A final newline adds no empty element, so the size equals the number of complete lines.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A fresh folder per test, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process id separates test programs running side by side, and the counter separates
    // folders within one of them.
    path = fs::temp_directory_path() /
           ("diag-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(path);
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Groups are 1 the time, 2 the seconds after the plus sign, 3 the tag and 4 the text.
const std::regex kLine(R"((\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \+(\d+\.\d{3}) \[([a-z]+)\] (.*))");

}  // namespace

struct TimeCase {
  sys_time<milliseconds> at;
  const char* text;
};

// A century is a leap year only if 400 divides it: 2000 has a 29 February, while the day after 28
// February 2100 is 1 March.
TEST(TimeText, CalendarEdgesAndTruncation) {
  const TimeCase cases[] = {
      {sys_days{year{2000} / 2 / 29}, "2000-02-29 00:00:00.000"},
      {sys_days{year{2100} / 2 / 28}, "2100-02-28 00:00:00.000"},
      {sys_days{year{2100} / 2 / 28} + days{1}, "2100-03-01 00:00:00.000"},
      {sys_days{year{2024} / 2 / 29}, "2024-02-29 00:00:00.000"},
      {sys_days{year{1970} / 1 / 1}, "1970-01-01 00:00:00.000"},
      {sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
       "1999-12-31 23:59:59.999"},
      {sys_days{year{2026} / 12 / 14} + hours{10} + minutes{25} + seconds{41} + milliseconds{123},
       "2026-12-14 10:25:41.123"},
      // Before the epoch the clock counts as the epoch.
      {sys_days{year{1969} / 12 / 31} + hours{12}, "1970-01-01 00:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(diag::time_text(c.at), c.text);
}

TEST(TimeText, MillisecondsAreTruncated) {
  // This adds 4 s and 567.999 ms; rounding would give .568, truncation gives .567.
  const auto at = sys_days{year{2026} / 1 / 2} + hours{3} + microseconds{4'567'999};
  EXPECT_EQ(diag::time_text(time_point_cast<system_clock::duration>(at)), "2026-01-02 03:00:04.567");
}

// The space and colons become hyphens, giving the form used in session and capture file names.
TEST(TimeText, StampDropsFractionAndSeparators) {
  EXPECT_EQ(diag::stamp_of("2026-12-14 10:25:41.123"), "2026-12-14-10-25-41");
  EXPECT_TRUE(std::regex_match(diag::stamp(), std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)")));
}

struct LineCase {
  nanoseconds since;
  const char* tag;
  // A view carries its own length, which the case with a NUL byte needs; a plain C string would
  // end there.
  std::string_view text;
  const char* line;
};

TEST(LogLine, Format) {
  const char* t = "2026-12-14 10:25:41.123";
  const LineCase cases[] = {
      {nanoseconds{0}, "app", "hello", "2026-12-14 10:25:41.123 +0.000 [app] hello\n"},
      // Seconds are rounded, unlike the milliseconds of the time text.
      {nanoseconds{59'999'600'000}, "midi", "x", "2026-12-14 10:25:41.123 +60.000 [midi] x\n"},
      {nanoseconds{3'661'500'000'000}, "input", "", "2026-12-14 10:25:41.123 +3661.500 [input] \n"},
      {nanoseconds{1'000'000}, "page", "1.250 [take] start", "2026-12-14 10:25:41.123 +0.001 [page] 1.250 [take] start\n"},
      // A text cannot forge further lines.
      {nanoseconds{0}, "page", "ok\n2026-01-01 00:00:00.000 +0.000 [app] forged",
       "2026-12-14 10:25:41.123 +0.000 [page] ok\\n2026-01-01 00:00:00.000 +0.000 [app] forged\n"},
      {nanoseconds{0}, "page", "a\r\nb", "2026-12-14 10:25:41.123 +0.000 [page] a\\r\\nb\n"},
      // Every control character and the backslash are escaped.
      {nanoseconds{0}, "page", std::string_view("n\0ul\x1b[2J\x07\x7f\tx", 12),
       "2026-12-14 10:25:41.123 +0.000 [page] n\\x00ul\\x1b[2J\\x07\\x7f\\tx\n"},
      {nanoseconds{0}, "page", "C:\\n is not a break", "2026-12-14 10:25:41.123 +0.000 [page] C:\\\\n is not a break\n"},
      {nanoseconds{0}, "page", "\xc2\x85next \xc2\x9b" "2J \xc2\xa0\xc3\xa9",
       "2026-12-14 10:25:41.123 +0.000 [page] \\u0085next \\u009b2J \xc2\xa0\xc3\xa9\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(diag::format_line(t, c.since, c.tag, c.text), c.line) << c.text;
}

TEST(LogLine, PageLinesAreCutAtTheLimitWithAMark) {
  EXPECT_EQ(diag::cut_line("short", 8), "short");
  EXPECT_EQ(diag::cut_line("exactly8", 8), "exactly8");
  // The mark gives the full size before the cut, here 9 bytes, not the number removed.
  EXPECT_EQ(diag::cut_line("123456789", 8), "12345678 [cut: 9 bytes]");
  // A cut never splits a UTF-8 sequence: "\xc3\xa9" is one character.
  EXPECT_EQ(diag::cut_line("1234567\xc3\xa9", 8), "1234567 [cut: 9 bytes]");

  TempDir dir;
  // 10 MiB is 10,485,760 bytes, the number expected in the mark below.
  const std::string huge(10 * 1024 * 1024, 'x');
  // Through the process log, as the page's lines go.
  diag::LOG.open({dir.path / "page"});
  diag::diag_log({huge, std::string("\x1b[2J\0", 5)});
  const auto lines = lines_of(read_file(*diag::LOG.file()));
  // One header and one line for each of the two page texts.
  ASSERT_EQ(lines.size(), 3u);
  // The 100 bytes leave room for the time, the tag and the cut mark around the text.
  EXPECT_LT(lines[1].size(), diag::kPageLineLimit + 100);
  EXPECT_NE(lines[1].find(std::string(diag::kPageLineLimit, 'x') + " [cut: 10485760 bytes]"), std::string::npos);
  // The first "] " closes the tag, so what follows is the logged text. The explicit length of 5
  // kept its final NUL, which shows up as \x00.
  EXPECT_EQ(lines[2].substr(lines[2].find("] ") + 2), "\\x1b[2J\\x00");
}

TEST(LogFolders, CandidatesInOrder) {
  struct Case {
    // Rows with four values leave the fifth, the test's own folder, empty.
    diag::Environment env;
    std::vector<fs::path> want;
  };
  const Case cases[] = {
      {{fs::path("/opt/q/bin/quorvalin"), std::nullopt, std::string("/home/me"), std::nullopt},
       {"/opt/q/bin/quorvalin-logs", "/home/me/.local/state/quorvalin/logs", "/tmp/quorvalin-logs"}},
      {{fs::path("/opt/q/bin/quorvalin"), std::string("/var/state"), std::string("/home/me"), std::string("/scratch")},
       {"/opt/q/bin/quorvalin-logs", "/var/state/quorvalin/logs", "/scratch/quorvalin-logs"}},
      // A relative XDG_STATE_HOME is not valid: the default under HOME stands.
      {{std::nullopt, std::string("rel/state"), std::string("/home/me"), std::nullopt},
       {"/home/me/.local/state/quorvalin/logs", "/tmp/quorvalin-logs"}},
      {{std::nullopt, std::nullopt, std::nullopt, std::string("")}, {"/tmp/quorvalin-logs"}},
      {{std::nullopt, std::string("/var/state"), std::nullopt, std::nullopt},
       {"/var/state/quorvalin/logs", "/tmp/quorvalin-logs"}},
      // a test's own folder comes first; a relative one is ignored like a relative XDG variable
      {{fs::path("/opt/q/bin/quorvalin"), std::nullopt, std::string("/home/me"), std::nullopt, std::string("/t/run1/logs")},
       {"/t/run1/logs", "/opt/q/bin/quorvalin-logs", "/home/me/.local/state/quorvalin/logs", "/tmp/quorvalin-logs"}},
      {{fs::path("/opt/q/bin/quorvalin"), std::nullopt, std::nullopt, std::nullopt, std::string("logs")},
       {"/opt/q/bin/quorvalin-logs", "/tmp/quorvalin-logs"}},
  };
  // A missing program path or home just drops its candidate, and an empty temp variable counts as
  // unset, so /tmp remains as the last resort. An absolute XDG folder replaces the default under
  // HOME instead of joining it.
  for (const auto& c : cases) EXPECT_EQ(diag::folder_candidates(c.env), c.want);
}

TEST(Journal, FirstLineNamesTheFileAndLinesArriveUnbuffered) {
  TempDir dir;
  diag::Journal journal;
  journal.open({dir.path / "logs"});
  ASSERT_TRUE(journal.file());
  const fs::path file = *journal.file();
  EXPECT_EQ(file.parent_path(), dir.path / "logs");
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(session-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log)")));
  EXPECT_EQ(journal.dir(), (dir.path / "logs").string());

  journal.log("midi", "select 'builtin': ok");
  // Read while the journal still holds the file open: nothing waits in a buffer.
  const auto lines = lines_of(read_file(file));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
  EXPECT_EQ(m[3], "app");
  // The header holds the full path, so a copied log still tells where it came from.
  EXPECT_EQ(m[4], "Quorvalin 0.3.0 log " + file.string());
  ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
  EXPECT_EQ(m[3], "midi");
  EXPECT_EQ(m[4], "select 'builtin': ok");
}

TEST(Journal, AFileOfTheSameNameIsAppendedTo) {
  TempDir dir;
  // A launch in the same second as an earlier one shares its file. Cover a
  // second boundary by preparing both seconds.
  const auto now = system_clock::now();
  for (auto at : {now, now + seconds{1}}) {
    std::ofstream(dir.path / ("session-" + diag::stamp_of(diag::time_text(at)) + ".log")) << "earlier launch\n";
  }
  diag::Journal journal;
  journal.open({dir.path});
  ASSERT_TRUE(journal.file());
  const auto lines = lines_of(read_file(*journal.file()));
  // Two lines show that the old content survived and the new header went after it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier launch");
  EXPECT_NE(lines[1].find("[app] Quorvalin 0.3.0 log"), std::string::npos);
}

TEST(Journal, UnusableFolderFallsThroughToTheNext) {
  TempDir dir;
  // A regular file in the parent's place makes folder creation fail even for a privileged user,
  // which permission bits would not. The temporary stream closes at the end of the statement.
  std::ofstream(dir.path / "blocker") << "a file where a folder should be";
  diag::Journal journal;
  journal.open({dir.path / "blocker" / "logs", dir.path / "second"});
  ASSERT_TRUE(journal.dir());
  EXPECT_EQ(*journal.dir(), (dir.path / "second").string());
}

TEST(Journal, NoUsableFolderMeansLoggingOff) {
  TempDir dir;
  std::ofstream(dir.path / "blocker") << "x";
  diag::Journal journal;
  journal.open({dir.path / "blocker" / "a", dir.path / "blocker" / "b"});
  EXPECT_FALSE(journal.dir());
  EXPECT_FALSE(journal.file());
  // Capture files share the log's folder, so without one there is no path to give.
  EXPECT_FALSE(journal.wav_path("input"));
  journal.log("app", "goes nowhere");  // must not fail
  // The blocker is the sole entry left: neither the failed candidates nor the log call created
  // anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(Journal, CaptureFilesStartedTogetherGetTheirOwnNames) {
  TempDir dir;
  diag::Journal journal;
  journal.open({dir.path});
  const auto a = journal.wav_path("input");
  // Neither file exists yet, so the journal itself has to remember the name it gave out. A second
  // request within the same second gets a number after the stamp.
  const auto b = journal.wav_path("input");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::regex name(R"(input-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.wav)");
  for (const auto& p : {*a, *b}) {
    EXPECT_EQ(p.parent_path(), dir.path);
    EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p;
  }
  // A capture file left by an earlier launch in the same folder is not reused.
  std::ofstream(*b) << "RIFF";
  diag::Journal later;
  later.open({dir.path});
  // This journal has no memory of the earlier names and can go only by the files on disk. Just b
  // was written, so c is compared with b alone; a could be handed out again.
  const auto c = later.wav_path("input");
  ASSERT_TRUE(c);
  EXPECT_NE(*c, *b);
  // Asking for a path reserves a name but creates no file.
  EXPECT_FALSE(fs::exists(*c));
}

TEST(Journal, LinesFromManyThreadsStayWholeAndInOrder) {
  TempDir dir;
  diag::Journal journal;
  journal.open({dir.path});
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) journal.log("input", "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = lines_of(read_file(*journal.file()));
  // The header plus 8 times 200 lines makes 1,601; a torn or lost line would change the count or
  // fail the pattern below.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  double last = 0;
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
    const double secs = std::stod(m[2]);
    // Times may repeat but not step back, so reading the clock and writing the line have to stay
    // one locked step.
    EXPECT_GE(secs, last);
    last = secs;
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(m[4].str().c_str(), "thread %d line %d", &t, &n), 2);
    EXPECT_EQ(n, next[t]++);  // each thread's lines keep their own order
  }
}

// The number of replacements follows how far a sequence was valid. E2 82 is a good start cut short
// and gives one; in ED A0 80 the second byte is already not allowed, so the three bytes are
// replaced one by one.
TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain/ascii", "plain/ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8"},
      {"a\xFFz", "a" + R + "z"},
      {"end\xE2\x82", "end" + R},          // truncated sequence: one replacement
      {"\xC0\xAF", R + R},                 // overlong form
      {"\xED\xA0\x80", R + R + R},         // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(diag::utf8_lossy(in), out);
    // Text is valid exactly when the conversion leaves it unchanged, so one table checks both
    // functions.
    EXPECT_EQ(diag::valid_utf8(in), in == out);
  }
}
