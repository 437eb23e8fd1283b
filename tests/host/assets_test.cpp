/*
 * Checks the table of page files built into the program against the build folder UI_DIST, and the
 * media type chosen for each path. The tests share the one table from AssetTable::builtin():
 * entries() lists what it holds, find() looks up an entry, and read() hands out the unpacked bytes
 * through a shared pointer. Because of that sharing, the tests on caching and freeing depend on no
 * other holder keeping the same bytes alive. The later tests walk the entries to confirm that
 * fonts, scripts and logos are present under the expected names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "host/assets.hpp"
#include "host/mime.hpp"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that no byte is translated. A file that can't be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(AssetTable, HoldsExactlyTheBuiltPageWithTheirBytes) {
  const auto& table = host::AssetTable::builtin();
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(UI_DIST)) {
    // Table paths start with a slash and use forward slashes, so "assets/x.js" on disk becomes
    // "/assets/x.js".
    if (e.is_regular_file()) built.insert("/" + fs::relative(e.path(), UI_DIST).generic_string());
  }
  std::set<std::string> served;
  for (const auto& e : table.entries()) served.emplace(e.path);
  // Comparing whole sets catches both a file missing from the table and a stale entry that is no
  // longer in the build.
  EXPECT_EQ(served, built);
  for (const auto& path : built) {
    auto bytes = table.read(path);
    ASSERT_TRUE(bytes) << path;
    // The leading slash is cut off first: joining an absolute path with the / operator would
    // discard UI_DIST and read from the root.
    EXPECT_EQ(*bytes, slurp(fs::path(UI_DIST) / path.substr(1))) << path;
  }
}

TEST(AssetTable, ServesTheStartPageEngineFontAndSoundFont) {
  const auto& table = host::AssetTable::builtin();
  for (const char* path : {"/index.html", "/font/Bravura.woff2", "/soundfont/sonivox.sf2", "/soundfont/sonivox.sf3"}) {
    EXPECT_NE(table.find(path), nullptr) << path;
  }
  auto sf2 = table.read("/soundfont/sonivox.sf2");
  ASSERT_TRUE(sf2);
  EXPECT_EQ(sf2->size(), 1351896u);
  // The packed total must be smaller than the unpacked one, otherwise compression gains nothing.
  EXPECT_LT(table.packed_bytes(), table.unpacked_bytes());
}

TEST(AssetTable, RefusesPathsOutsideTheTable) {
  const auto& table = host::AssetTable::builtin();
  // Lookup is by exact text: no case folding, no resolving of "..", no merging of slashes and no
  // start page for "/". A folder such as "/font" is not an entry either.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html",
                           "/assets/../index.html", "/font", "/nothing.js", "//index.html"}) {
    EXPECT_EQ(table.read(path), nullptr) << path;
  }
}

TEST(AssetTable, ReadsAreCachedAndShared) {
  const auto& table = host::AssetTable::builtin();
  auto a = table.read("/index.html");
  auto b = table.read("/index.html");
  ASSERT_TRUE(a);
  // Compares addresses, not contents: while a is held, a second read must return the same buffer
  // and not unpack again.
  EXPECT_EQ(a.get(), b.get());
}

TEST(AssetTable, BytesNoRequestHoldsAreFreed) {
  const auto& table = host::AssetTable::builtin();
  auto a = table.read("/index.html");
  ASSERT_TRUE(a);
  // A real copy, needed because the shared bytes are about to be released.
  const std::vector<std::uint8_t> text = *a;
  // A weak pointer watches the buffer without keeping it alive. It expires after the reset only if
  // the table itself holds no owning pointer.
  std::weak_ptr<const std::vector<std::uint8_t>> held = a;
  a.reset();
  EXPECT_TRUE(held.expired());
  auto again = table.read("/index.html");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, text);
}

TEST(AssetTable, CorruptStreamIsAnError) {
  std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
  // Bad input must throw and not come back as short or empty bytes.
  EXPECT_THROW(host::brotli_decompress(junk, 100), std::runtime_error);
}

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/assets/plex-sans-latin-400-normal-x.woff2", "font/woff2"},
      {"/assets/plex.woff", "font/woff"},
      {"/font/Bravura.otf", "font/otf"},
      {"/font/Bravura.eot", "application/vnd.ms-fontobject"},
      {"/font/Bravura.svg", "image/svg+xml"},
      {"/assets/logo-x.webp", "image/webp"},
      {"/font/Bravura-OFL.txt", "text/plain; charset=utf-8"},
      {"/soundfont/README.md", "text/markdown; charset=utf-8"},
      {"/soundfont/sonivox.sf2", "application/octet-stream"},
      {"/soundfont/LICENSE", "application/octet-stream"},
      {"/a.dir/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::mime_type(c.path), c.type) << c.path;
}

TEST(AssetTable, EveryEntryHasAKnownMediaTypeUnlessItIsABytesFile) {
  for (const auto& e : host::AssetTable::builtin().entries()) {
    std::string p(e.path);
    // These files are meant to be served as plain bytes. Any other entry with the fallback type
    // points to an extension that mime_type does not know yet.
    if (p.ends_with(".sf2") || p.ends_with(".sf3") || p.ends_with("/LICENSE")) continue;
    EXPECT_NE(host::mime_type(p), "application/octet-stream") << p;
  }
}

TEST(AssetTable, HoldsTheInterfaceFontsWithTheirMediaTypes) {
  std::map<std::string, int> families;
  for (const auto& e : host::AssetTable::builtin().entries()) {
    std::string p(e.path);
    for (const char* family : {"ibm-plex-sans", "ibm-plex-mono", "syne"}) {
      // rfind with position 0 tests for a prefix only. Italic or other styles are skipped because
      // the name must contain "-normal-".
      if (p.rfind(std::string("/assets/") + family + "-", 0) != 0 || p.find("-normal-") == std::string::npos) continue;
      const bool woff2 = p.ends_with(".woff2");
      EXPECT_TRUE(woff2 || p.ends_with(".woff")) << p;
      EXPECT_EQ(host::mime_type(p), woff2 ? "font/woff2" : "font/woff") << p;
      EXPECT_GT(e.size, 1000u) << p;
      // A family with no match is created as 0 when it is read below, so a missing font fails the
      // count.
      ++families[family];
    }
  }
  // every face as woff2 and woff: 18 faces of Plex Sans, 5 of Plex Mono, 3 of Syne
  EXPECT_EQ(families["ibm-plex-sans"], 36);
  EXPECT_EQ(families["ibm-plex-mono"], 10);
  EXPECT_EQ(families["syne"], 6);
}

TEST(AssetTable, HoldsTheLazilyLoadedChunksAsScripts) {
  std::set<std::string> chunks;
  for (const auto& e : host::AssetTable::builtin().entries()) {
    std::string p(e.path);
    if (!p.starts_with("/assets/") || !p.ends_with(".js")) continue;
    EXPECT_EQ(host::mime_type(p), "text/javascript; charset=utf-8") << p;
    // "/assets/" name "-" an eight-character tag (which may hold a hyphen) ".js"
    const std::string name = p.substr(8, p.size() - 8 - 3 - 9);
    // The cut drops 8 characters of folder, 9 of hyphen and tag, and 3 of extension. A
    // 25-character path "/assets/index-AbCdEfGh.js" leaves 25 - 20 = 5, which is "index". Cutting
    // by length and not at the last hyphen keeps a tag with a hyphen in it whole.
    chunks.insert(name);
  }
  for (const char* name : {"index", "diagWatch", "event", "window", "webview", "alphaTab.worker", "alphaTab.worklet"}) {
    EXPECT_TRUE(chunks.count(name)) << name;
  }
}

TEST(AssetTable, HoldsBothMakerLogosAsImages) {
  int logos = 0;
  for (const auto& e : host::AssetTable::builtin().entries()) {
    std::string p(e.path);
    if (!p.starts_with("/assets/voldrake-")) continue;
    // The looser prefix above lets a logo in an unexpected colour reach this check instead of
    // being passed over.
    EXPECT_TRUE(p.starts_with("/assets/voldrake-black-") || p.starts_with("/assets/voldrake-white-")) << p;
    EXPECT_EQ(host::mime_type(p), "image/webp") << p;
    ++logos;
  }
  EXPECT_EQ(logos, 2);
}
