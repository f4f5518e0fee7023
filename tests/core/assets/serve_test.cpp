// The local asset scheme: request addresses to answers, the lookup's fallbacks and keys, and the
// embedded table checked against Debian's brotli tool.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hlasivo/build_settings.h"
#include "core/assets/assets.h"
#include "ground/text.h"
#include "tests/core/assets/files.h"

namespace hlasivo::assets {
namespace {

using hlasivo::testing::readFile;
using hlasivo::testing::sourcePath;

constexpr const char* kOrigin = "https://hlasivo.app";

// Read on first use and kept for the whole run, so the returned reference stays valid. The path
// comes from the build and not from web/, since the embedded page already has its placeholders
// filled in.
const std::string& startPage() {
  static const std::string page = readFile(HLASIVO_EMBEDDED_INDEX);
  return page;
}
const std::string& logo() {
  static const std::string png = readFile(sourcePath("web/logo.png"));
  return png;
}

// Calls serve directly, with no web view in between. Without a table it asks the embedded one;
// failure cases pass a table that lacks /index.html.
HttpResponse get(const std::string& url, AssetTable table = embeddedTable()) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  return serve(request, kOrigin, table);
}

// Used for successes and failures alike: both must let the page's origin read them. The count of
// two makes a header added later fail here until this list is changed.
void expectHeaders(const HttpResponse& response, std::string_view type) {
  EXPECT_EQ(findHeader(response.headers, "Access-Control-Allow-Origin"), std::optional<std::string_view>(kOrigin));
  EXPECT_EQ(findHeader(response.headers, "Content-Type"), std::optional<std::string_view>(type));
  EXPECT_FALSE(findHeader(response.headers, "Content-Security-Policy"));
  EXPECT_EQ(response.headers.size(), 2u);
}

enum class Body { StartPage, Logo };

// An address is cut to its path, percent-decoded, formed into a key and looked up with fallbacks.
// An unknown path is therefore answered 200 with the start page, not an error. "/index" reaches
// that page by the added ".html" or by the last fallback, so this table cannot tell the two apart.
TEST(AssetScheme, RequestAddressesGiveTheirFiles) {
  struct Case {
    std::string url;
    Body body;
  };
  const std::string origin = "hlasivo://localhost";
  const Case cases[] = {
      {origin, Body::StartPage},
      {origin + "/", Body::StartPage},
      {origin + "/index.html", Body::StartPage},
      {origin + "/index", Body::StartPage},
      {origin + "/index/", Body::StartPage},
      {origin + "/some/unknown/path", Body::StartPage},
      {origin + "/logo.png", Body::Logo},
      {origin + "/logo.png?x=1#y", Body::Logo},
      {origin + "/logo.png#y?x=1", Body::Logo},
      {origin + "/%6Cogo.png", Body::Logo},
      {origin + "/logo.png/", Body::Logo},
      {origin + "/./logo.png", Body::Logo},
      {origin + "//logo.png", Body::Logo},
      {origin + "/LOGO.PNG", Body::StartPage},         // keys are case-sensitive
      {origin + "/%2e%2e/logo.png", Body::StartPage},  // ".." stays a segment of its own
      {origin + "/%zz", Body::StartPage},
      {"https://hlasivo.app/logo.png", Body::StartPage},  // not the scheme's origin: the root
      {"hlasivo://other/logo.png", Body::StartPage},
      {"", Body::StartPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpResponse response = get(c.url);
    EXPECT_EQ(response.status, 200);
    if (c.body == Body::Logo) {
      expectHeaders(response, "image/png");
      // Compared inside EXPECT_TRUE so that a mismatch does not print the whole PNG into the log.
      EXPECT_TRUE(response.body == logo()) << "not the logo byte for byte";
    } else {
      expectHeaders(response, "text/html");
      EXPECT_EQ(response.body, startPage());
    }
  }
  // The decoded files are kept after their first request; every answer still owns its body.
  HttpResponse first = get(origin + "/logo.png");
  // If the answer shared its bytes with the kept file, the next request would return a logo made
  // of x's.
  first.body.assign(first.body.size(), 'x');
  EXPECT_TRUE(get(origin + "/logo.png").body == logo());
}

TEST(AssetScheme, AddressToPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hlasivo://localhost/a/b?c#d", "/a/b"},
      {"hlasivo://localhost#x/y", ""},
      {"hlasivo://localhost", ""},
      {"hlasivo://localhost/?", "/"},
      {"https://localhost/a", ""},
      {"hlasivo:/localhost/a", ""},
      {"hlasivo://local", ""},
      {"HLASIVO://localhost/a", ""},
  };
  for (const auto& [address, path] : cases) EXPECT_EQ(pathFromAddress(address), path) << address;
}

// Both kinds of slash separate segments, empty and "." segments are dropped, and the rest are
// joined behind a leading slash. "./a/." splits into ".", "a", "." and gives "/a". ".." is kept as
// plain text and never climbs, so "a/../b" does not become "/b".
TEST(AssetScheme, KeyForming) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\\b", "/a/b"},        {"a//b/", "/a/b"}, {"", "/"},      {"..", "/.."},
      {"a/../b", "/a/../b"},   {"./a/.", "/a"},   {"\\\\/", "/"}, {"index.html", "/index.html"},
      {"a/.../b", "/a/.../b"},
  };
  for (const auto& [candidate, key] : cases) EXPECT_EQ(formKey(candidate), key) << candidate;
}

// A table of our own, for the paths the embedded one cannot show.
class TestTable {
 public:
  TestTable& add(std::string key, const std::string& content) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Goes in as the room in the buffer and comes back as the length written, hence the resize
    // below.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    return addStored(std::move(key), std::move(out));
  }
  // Takes the bytes as they are, so a test can store a stream that does not decode.
  TestTable& addStored(std::string key, std::vector<unsigned char> stored) {
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    streams_.push_back(std::make_unique<std::vector<unsigned char>>(std::move(stored)));
    // Built from the stored key and stream, not from the parameters, which have been moved from by
    // now.
    entries_.push_back({*keys_.back(), *streams_.back()});
    return *this;
  }
  // Borrows add's compression through a throwaway table and returns a copy, which a test can
  // damage before storing it.
  static std::vector<unsigned char> compress(const std::string& content) {
    TestTable t;
    t.add("", content);
    return *t.streams_.back();
  }
  // Implicit, so a TestTable can be passed straight to lookup, find and get.
  operator AssetTable() const { return entries_; }

 private:
  // Keys and streams sit behind pointers so that they keep their addresses when the vectors grow;
  // entries made earlier can go on referring to them.
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<std::vector<unsigned char>>> streams_;
  std::vector<StoredAsset> entries_;
};

TEST(AssetScheme, FallbacksMediaTypesAndBrokenStreams) {
  std::vector<unsigned char> truncated = TestTable::compress(std::string(5000, 'x') + "tail");
  // Without its last two bytes the stream never reaches its end.
  truncated.resize(truncated.size() - 2);
  std::vector<unsigned char> trailing = TestTable::compress("fine");
  // Here the stream itself is complete and one byte follows it. The entry still counts as absent:
  // a stream must use up its stored bytes exactly.
  trailing.push_back(0);

  TestTable table;
  table.add("/index.html", "<!DOCTYPE html><p>start</p>")
      .add("/docs/index.html", "<html>docs</html>")
      .add("/about.html", "plain words")
      .add("/data.json.html", "{}")
      .add("/style.css", "body { margin: 0 }")
      .add("/pic.svg", "<!DOCTYPE html>")
      .add("/notes.txt", "\xEF\xBB\xBFnotes")
      .add("/notes", "plain")
      .add("/app.JS", "let a = 1;")
      .add("/fake.png", "not a png")
      .add("/bad.html",
           "a\xFF"
           "b\xE2\x82")
      .add("/bad.bin",
           "a\xFF"
           "b")
      .add("/%4g", "percent kept")
      .add("/%", "percent decoded")
      .add("/a/b", "key of a\\b")
      .addStored("/garbage", {0xDE, 0xAD, 0xBE, 0xEF})
      .addStored("/truncated", truncated)
      .addStored("/trailing", trailing);

  struct Case {
    std::string path;
    std::string_view type;
    std::string body;
  };
  // The paths go to lookup without an address around them. "/notes" finds its own key before any
  // fallback. "/%25" decodes to the key "/%", while "/%4g" is no valid escape and stays as
  // written. In "/bad.html" the byte FF and the unfinished pair E2 82 each become one replacement
  // character, EF BF BD.
  const Case cases[] = {
      {"/docs", "text/html", "<html>docs</html>"},  // {path}/index.html
      {"/about", "text/html", "plain words"},       // {path}.html, no extension: text/html
      {"/data.json", "application/json", "{}"},     // the type follows the path, not the key found
      {"/style.css", "text/css", "body { margin: 0 }"},
      {"/pic.svg", "image/svg+xml", "<!DOCTYPE html>"},   // ".svg" is never sniffed
      {"/notes.txt", "text/plain", "\xEF\xBB\xBFnotes"},  // sniffed text/plain defers to the extension
      {"/notes", "text/html", "plain"},
      {"/app.JS", "text/html", "let a = 1;"},   // the extension table is lower case only
      {"/fake.png", "text/html", "not a png"},  // png is not in the table
      {"/bad.html", "text/html",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},  // HTML is read as UTF-8
      {"/bad.bin", "application/octet-stream",
       "a\xFF"
       "b"},  // other files pass unchanged
      {"/%4g", "text/html", "percent kept"},
      {"/%25", "text/html", "percent decoded"},
      {"/a\\b", "text/html", "key of a\\b"},
      {"/garbage", "text/html", "<!DOCTYPE html><p>start</p>"},  // undecodable values count as absent
      {"/truncated", "text/html", "<!DOCTYPE html><p>start</p>"},
      {"/trailing", "text/html", "<!DOCTYPE html><p>start</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<Asset> asset = lookup(c.path, table);
    // Must stop the test on failure, because the lines below reach into the asset.
    ASSERT_TRUE(asset.ok()) << asset.error().message;
    EXPECT_EQ(asset->mediaType, c.type);
    EXPECT_EQ(asset->body, c.body);
  }
  // find takes a finished key and has no fallbacks, so it shows the absence that lookup covers
  // with the start page.
  EXPECT_FALSE(find("/garbage", table).has_value());
  EXPECT_FALSE(find("/truncated", table).has_value());
  EXPECT_FALSE(find("/trailing", table).has_value());
  EXPECT_EQ(find("/a/b", table), std::optional<std::string>("key of a\\b"));
}

// Without /index.html the last fallback fails too, and the error text becomes the body of a 500.
// The message names the path without its outer slashes, or index.html for the root. The address on
// another host counts as the root, although /only.txt is in the table.
TEST(AssetScheme, FailureAnswersWithTheErrorText) {
  TestTable table;
  table.add("/only.txt", "x");
  const std::pair<std::string, std::string> cases[] = {
      {"hlasivo://localhost/missing/", "asset not found: missing"},
      {"hlasivo://localhost/", "asset not found: index.html"},
      {"https://elsewhere/only.txt", "asset not found: index.html"},
      {"hlasivo://localhost/%FFx", "asset not found: \xEF\xBF\xBDx"},  // decoded bytes read as UTF-8
      {"hlasivo://localhost\xC3\xA9x", "asset not found: x"},          // the first character, not byte, is cut
  };
  for (const auto& [url, text] : cases) {
    SCOPED_TRACE(url);
    const HttpResponse response = get(url, table);
    EXPECT_EQ(response.status, 500);
    expectHeaders(response, "text/plain");
    EXPECT_EQ(response.body, text);
  }
}

// Runs a command and returns what it printed; the command works on small files only.
std::string capture(const std::string& command) {
  // Closes the pipe on every return. If the command cannot be started the result is empty, which
  // the caller sees as a mismatch.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  // Reading by count keeps the zero bytes of a PNG, which line-wise string reading would lose.
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(EmbeddedTable, StreamsDecodeWithDebiansBrotliToTheWebFiles) {
  const AssetTable table = embeddedTable();
  std::vector<std::string> keys;
  for (const StoredAsset& entry : table) keys.emplace_back(entry.key);
  // Fixes the order as well as the set, so a file added to the embedded site has to be added here.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/logo.png", "/offline.html"}));

  // The process id keeps test runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("hlasivo-assets-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const StoredAsset& entry : table) {
    SCOPED_TRACE(entry.key);
    // The pages as configured: the start page's service address, the bridge's name.
    std::string expected =
        entry.key == "/index.html" ? startPage() : readFile(sourcePath("web" + std::string(entry.key)));
    if (entry.key == "/offline.html") expected = replaceAll(expected, "@HLASIVO_BRIDGE_OBJECT@", build::bridgeObject);
    const auto stream = dir / "stream.br";
    {
      // The inner block closes the file, so all its bytes are written before the tool opens it.
      std::ofstream out(stream, std::ios::binary);
      out.write(reinterpret_cast<const char*>(entry.stored.data()), static_cast<std::streamsize>(entry.stored.size()));
    }
    EXPECT_TRUE(capture(std::string(HLASIVO_BROTLI_TOOL) + " -d -c '" + stream.string() + "'") == expected);
    // The same stream through the program's own decoder, so the two decoders are held to one
    // expected text.
    EXPECT_EQ(find(entry.key), std::optional<std::string>(expected));
  }
  std::filesystem::remove_all(dir);
}

TEST(EmbeddedTable, StartPageSendsTheViewToTheServiceAndNowhereElse) {
  const std::string& page = startPage();
  EXPECT_NE(page.find(std::string("location.replace(\"https://") + build::serviceHost + "/app\")"), std::string::npos);
  // Rejects every "@", so a CSS at-rule or a mail address in the page would fail here too.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder was left unfilled";
  for (const char* reference : {"src=", "href=", "url(", "logo.png", "@import"})
    EXPECT_EQ(page.find(reference), std::string::npos) << reference;
  // Storage is cleared before the history entry is replaced.
  EXPECT_LT(page.find("localStorage.clear()"), page.find("sessionStorage.clear()"));
  // A missing call gives npos, the largest position. Without sessionStorage.clear() the check
  // above would still pass, and this one fails.
  EXPECT_LT(page.find("sessionStorage.clear()"), page.find("location.replace("));
}

}  // namespace
}  // namespace hlasivo::assets
