// The URL parser and percent-decoding, compared with Node's WHATWG URL class and with
// Node's own lenient percent-decoder plus TextDecoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/url/oracle_client.h"
#include "url/percent.h"
#include "url/url.h"

namespace hlasivo::url {
namespace {

using nlohmann::json;
using testing::askOracle;
using testing::Rng;

// Inputs chosen for what they probe; each is compared component by component with Node.
const std::vector<std::string> kHardCases = {
    // the service and look-alikes
    "https://hlasivo.app/app",
    "https://hlasivo.app@evil.example/",
    "https://hlasivo.app:443@evil.example/",
    "https://user:pass@hlasivo.app/",
    "https://hlasivo.app.evil.example/",
    "https://evil.example/hlasivo.app",
    "https://evil.example#@hlasivo.app/",
    "https://evil.example?@hlasivo.app/",
    "https://hlasivo.app%2f@evil.example/",
    "https://hlasivo.app\\@evil.example/",
    "https://a@b@hlasivo.app/",
    "https://:@hlasivo.app/",
    "https://@hlasivo.app/",
    "https://user@/",
    "https://hlasivo%2Eapp/",
    "https://hlasivo。app/",
    "https://xn--hlasivo-9za.app/",
    "https://hlasívo.app/",
    "https://HLASIVO.APP/APP",
    // upper case, ports
    "HTTPS://HLASIVO.APP:443/App?Q=1#F",
    "https://hlasivo.app:443/",
    "https://hlasivo.app:8443/",
    "https://hlasivo.app:0443/",
    "https://hlasivo.app:/",
    "https://hlasivo.app:65535/",
    "https://hlasivo.app:65536/",
    "http://hlasivo.app:80/",
    "http://hlasivo.app:443/",
    "ws://h:80/",
    "wss://h:443/",
    "ftp://h:21/",
    "ftp://h:22/",
    "https://hlasivo.app:8a/",
    "https://hlasivo.app:99999999999999999999/",
    // IPv4 forms
    "http://127.0.0.1/",
    "http://0x7f.0.0.1/",
    "http://0177.0.0.1/",
    "http://2130706433/",
    "http://127.1/",
    "http://127.0.1/",
    "http://0x7F000001/",
    "http://0x/",
    "http://1.2.3.4.5/",
    "http://256.0.0.1/",
    "http://1.2.3.256/",
    "http://1.2.65536/",
    "http://4294967295/",
    "http://4294967296/",
    "http://09/",
    "http://1.2.3.09/",
    "http://1.2.3.4./",
    "http://1..2/",
    "http://0x100000000/",
    "http://1.0x/",
    "http://foo.09/",
    "http://foo.0x4/",
    "http://192.168.0.1.com/",
    // IPv6 forms
    "http://[::1]/",
    "http://[::]/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[2001:DB8::0:1]:8080/",
    "http://[2001:db8:0:0:1:0:0:1]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[::ffff:192.0.2.1]/",
    "http://[::127.0.0.1]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1::2::3]/",
    "http://[:1]/",
    "http://[1:]/",
    "http://[::1.2.3]/",
    "http://[::1.2.3.04]/",
    "http://[::1/",
    "http://[g::1]/",
    "http://[12345::]/",
    "ipc://[::1]/",
    "http://[1:0::]/",
    // dot segments and paths
    "https://h/a/b/../c",
    "https://h/a/./b",
    "https://h/a/%2e%2E/b",
    "https://h/a/.%2e/b",
    "https://h/..",
    "https://h/../../a",
    "https://h/a/..",
    "https://h/a/.",
    "https://h\\a\\..\\b",
    "https://h//a//b",
    "ipc://localhost/a/../b",
    "ipc://localhost//x",
    "hlasivo://localhost/index.html",
    "hlasivo:/a/../b",
    "hlasivo:a/../b",
    "file:///C:/x/../..",
    "file:///c|/x",
    "file://localhost/etc",
    "file://LOCALHOST/etc",
    "file://host/share",
    "file:c:\\x",
    "file:/x",
    "file:x",
    "file://[::1]/x",
    "file://1.2.3/x",
    // percent-encoding of each component
    "https://h/a b<>\"`{}|^?a b'<>\"#a b<>\"`{}",
    "foo://h/a b'?a b'#x",
    "https://h/ü?ü#ü",
    "https://h/%zz%4",
    "https://u s:p w@h/",
    "https://ü:ö@h/",
    "https://h/?#",
    "https://h/?",
    "https://h/#",
    "https://h?a#b",
    "https://h#a?b",
    "ipc:a b?c d#e f",
    "ipc:  x  ",
    "ipc:x ?y",
    "ipc:x #y",
    "non-special:opaque  ?hi",
    "non-special:opaque  #hi",
    "non-special:opaque  ",
    "non-special:opaque  x?hi",
    "non-special:opaque \t\t  \t#hi",
    "non-special: ?hi",
    "foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~",
    "wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~",
    "foo:/^?^#^",
    "foo:^?^#^",
    "mailto:A@B.c",
    "javascript:alert(1)",
    "data:text/plain,hi there",
    "blob:https://hlasivo.app/uuid",
    "blob:ipc://x/y",
    // empty and odd inputs
    "",
    " ",
    "https:",
    "https://",
    "https:///",
    "https:/h",
    "https:h",
    "https:\\\\h\\p",
    "  https://h/  ",
    "\thttps://h\n/a\r",
    "https://h/\t\n",
    "https://h/\x01",
    "http://\x01/",
    "http://a b/",
    "http://a<b/",
    "http://a%00b/",
    "http://a%25b/",
    "http://%41.com/",
    "http://a^b/",
    "foo://a^b/",
    "foo://a%20b/",
    "foo://a b/",
    "foo://ü/",
    "foo://",
    "foo:",
    "foo:/",
    "foo:///x",
    "1foo://x",
    "+foo://x",
    "a+b-c.d://x",
    "ht tp://x",
    "//h/p",
    "/p",
    "p",
    "?q",
    "#f",
    ":",
    "a:",
    "http://h:1:2/",
    "http://h::/",
    "https://h/%",
    "https://h/%%%",
    "http://-.com/",
    "http://_x.com/",
    "http://a..b/",
    "http://.a/",
    "http://a./",
    "http://*.a/",
    "http://a!$&'()*+,;=.b/",
    "http://ex%41mple.com/",
    "http://EXAMPLE.com./",
    // non-ASCII hosts
    "https://bücher.de/",
    "https://BÜCHER.de/",
    "https://例え.テスト/",
    "https://xn--r8jz45g.xn--zckzah/",
    "https://faß.de/",
    "https://ǅ.com/",
    "https://a\u200db.com/",
    "https://xn--/",
    "https://xn--a.com/",
    "https://xn--zz.com/",
    "https://XN--BCHER-KVA.de/",
    "https://ⓗⓛⓐⓢⓘⓥⓞ.app/",
    "https://hlasivo．app/",
    "https://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.com/",
    "https://ا.com/",
    "https://\xf0\x9f\x92\xa9.la/",
    "https://%F0%9F%92%A9.la/",
    "https://%ff.com/",
    "https://\xc2\xad.com/",
};

// Node 20's parser (Ada 2.9) leaves a non-special URL's path empty when a final ".." has
// nothing left to remove ("foo://h/.." gives pathname ""); the standard's path state
// shortens the path and then appends an empty segment, giving "/". Only that difference
// is tolerated.
bool isKnownNodeDeviation(const json& node, const json& ours) {
  if (node.is_null() || ours.is_null() || node["pathname"] != "" || ours["pathname"] != "/") return false;
  json adjusted = ours;
  adjusted["pathname"] = "";
  std::string href = ours["href"];
  const std::string tail = "/" + ours["search"].get<std::string>() + ours["hash"].get<std::string>();
  const bool emptyQuery = href.size() >= tail.size() && href.compare(href.size() - tail.size(), tail.size(), tail) == 0;
  if (!emptyQuery) return false;
  href.erase(href.size() - tail.size(), 1);
  adjusted["href"] = href;
  return adjusted == node;
}

// Node 20 predates two rules of this parser: "^" is percent-encoded in a path (one of
// segments, not an opaque path), and an opaque path loses its trailing spaces where a query
// or fragment follows it. Node's answer is brought up to both before it is compared, so the
// rest of each such URL is still checked. In an href no raw "?" or "#" comes before the query
// or fragment, and no raw "^" before the path (userinfo encodes it, a host cannot hold it),
// so the href up to its first "?" or "#" ends with the path.
json withCurrentPathRules(json node) {
  if (node.is_null()) return node;
  std::string href = node["href"], pathname = node["pathname"];
  const size_t pathEnd = std::min(href.find_first_of("?#"), href.size());
  if (!pathname.empty() && pathname[0] == '/') {
    const auto encodeCaret = [](std::string s) {
      for (size_t at = s.find('^'); at != std::string::npos; at = s.find('^', at)) s.replace(at, 1, "%5E");
      return s;
    };
    href = encodeCaret(href.substr(0, pathEnd)) + href.substr(pathEnd);
    pathname = encodeCaret(pathname);
  } else if (pathEnd < href.size()) {
    size_t spaces = 0;
    while (spaces < pathname.size() && pathname[pathname.size() - 1 - spaces] == ' ') ++spaces;
    pathname.erase(pathname.size() - spaces);
    href.erase(pathEnd - spaces, spaces);
  }
  node["href"] = href;
  node["pathname"] = pathname;
  return node;
}

std::string describe(const json& v) { return v.is_null() ? "failure" : v.dump(); }

json ourAnswer(const std::string& input) {
  auto u = Url::parse(input);
  if (!u) return nullptr;
  return {{"href", u->href()},         {"protocol", u->protocol()}, {"username", u->username()},
          {"password", u->password()}, {"host", u->host()},         {"hostname", u->hostname()},
          {"port", u->port()},         {"pathname", u->pathname()}, {"search", u->search()},
          {"hash", u->hash()},         {"origin", u->origin()}};
}

// Compares every input with Node; returns the descriptions of the disagreements.
std::vector<std::string> compareWithNode(const std::vector<std::string>& inputs) {
  const json answers = askOracle("url", inputs);
  std::vector<std::string> mismatches;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const json ours = ourAnswer(inputs[i]);
    const json node = withCurrentPathRules(answers.at(i));
    if (ours != node && !isKnownNodeDeviation(node, ours))
      mismatches.push_back(json(inputs[i]).dump() + "\n  node: " + describe(answers.at(i)) +
                           "\n  ours: " + describe(ours));
  }
  return mismatches;
}

void expectNoMismatch(const std::vector<std::string>& mismatches, size_t total) {
  std::string report;
  for (size_t i = 0; i < mismatches.size() && i < 25; ++i) report += mismatches[i] + "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << total << " inputs differ from Node:\n" << report;
}

TEST(UrlParser, HardCasesAgreeWithNode) { expectNoMismatch(compareWithNode(kHardCases), kHardCases.size()); }

// The fuzzer's corpus of addresses (fuzz/corpus/url), each read whole, agrees with Node too.
TEST(UrlCorpus, FuzzCorpusAgreesWithNode) {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(HLASIVO_FUZZ_CORPUS "/url")) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
      (void)json(text).dump();  // only texts that are UTF-8 can go to Node as JSON
    } catch (const json::exception&) { continue; }
    inputs.push_back(std::move(text));
  }
  ASSERT_FALSE(inputs.empty());
  expectNoMismatch(compareWithNode(inputs), inputs.size());
}

// Random URLs assembled from pieces that each stress one part of the parser, with random
// characters sprinkled in.
std::vector<std::string> generatedUrls(size_t count) {
  static const char* schemes[] = {"http",    "https", "HTTPS",   "hTtP", "ws",   "wss",    "ftp", "file", "ipc",
                                  "hlasivo", "foo",   "a+b-c.d", "blob", "data", "Mailto", "1x",  ""};
  static const char* separators[] = {"://", "://", "://", ":", ":/", ":///", ":\\\\", "://\\", ":////", "\t://"};
  static const char* userinfos[] = {"",     "",     "",          "user@",        "user:pass@", "u:@", ":p@", "a@b@",
                                    "%41@", "u s@", "\xc3\xbc@", "hlasivo.app@", "a:b:c@",     "[@",  "@"};
  static const char* hosts[] = {"hlasivo.app",
                                "HLASIVO.APP",
                                "hlasivo.app.evil.example",
                                "127.0.0.1",
                                "0x7f.1",
                                "0177.0.0.1",
                                "2130706433",
                                "1.2.3",
                                "1.2.3.4.5",
                                "256.0.0.1",
                                "[::1]",
                                "[2001:DB8::0:1]",
                                "[::ffff:192.0.2.1]",
                                "[1:2:3:4:5:6:7:8]",
                                "[::]",
                                "[1::",
                                "ex ample",
                                "xn--nxasmq6b",
                                "b\xc3\xbc"
                                "cher.de",
                                "\xe4\xbe\x8b.test",
                                "ab%41.com",
                                "a..b",
                                "",
                                "_sub.x",
                                "localhost",
                                "%zz",
                                "a%2Eb",
                                "0x",
                                "09",
                                "1.2.3.09",
                                "localhost.",
                                "a.b.",
                                "x",
                                "EXAMPLE.com",
                                "%C3%BC.de",
                                "a<b",
                                "a|b",
                                "a%b"};
  static const char* ports[] = {"",   "",       "",       ":",      ":80", ":443", ":8443",
                                ":0", ":65535", ":65536", ":08080", ":x",  ":21",  ":1:2"};
  static const char* paths[] = {"",          "/",         "/a/b",  "/a/../b",   "/./a", "/%2e%2E/x", "/a/b/..",
                                "\\a\\b",    "/\xc3\xbc", "/a b",  "/{x}",      "//x",  "/C:/x",     "/..",
                                "/a/%2e./b", "/app",      "/c|/d", "/a/./../.", "/%",   "/a`b^c"};
  static const char* queries[] = {"", "", "?", "?a=b", "?a b'\"<>", "?\xc3\xbc", "??", "?a#b", "?%zz"};
  static const char* fragments[] = {"", "", "#", "#f", "#a b`<>", "#\xc3\xbc", "##", "#a#b"};
  static const char* sprinkles[] = {" ",    "\t",   "\n", "@", ":",  "/",  "\\", "%", "%2", "%41",      "[",
                                    "]",    "#",    "?",  ".", "..", "A",  "Z",  "0", "9",  "\xc3\xa9", "\xe2\x80\x8d",
                                    "\x7f", "\x01", "^",  "|", "'",  "\"", "<",  "`", "{",  "x",        "-"};
  Rng rng(20240611);
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string s = std::string(rng.pick(schemes)) + rng.pick(separators) + rng.pick(userinfos) + rng.pick(hosts) +
                    rng.pick(ports) + rng.pick(paths) + rng.pick(queries) + rng.pick(fragments);
    const size_t sprinkleCount = rng.chance(50) ? 0 : 1 + rng.below(3);
    for (size_t k = 0; k < sprinkleCount; ++k) {
      const std::string piece = rng.pick(sprinkles);
      size_t at = rng.below(s.size() + 1);
      // keep multi-byte sequences whole
      while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
      s.insert(at, piece);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Two rules of the path states that Node 20 does not have yet: it keeps an opaque path's
// spaces before "?" or "#", and leaves "^" raw in a path. Where it differs, its href is noted
// (and checked, so that the note stays true until Node agrees); the comparisons with Node
// above bring its answers up to both rules (withCurrentPathRules).
TEST(UrlParser, OpaquePathSpacesBeforeQueryOrFragmentAndCaretInPaths) {
  struct Case {
    const char* input;
    const char* href;
    const char* pathname;
    const char* node20Href;  // nullptr where Node 20 agrees
  } cases[] = {
      // an opaque path's trailing spaces go where a query or fragment follows, and at the end
      {"non-special:opaque  ?hi", "non-special:opaque?hi", "opaque", "non-special:opaque  ?hi"},
      {"non-special:opaque  #hi", "non-special:opaque#hi", "opaque", "non-special:opaque  #hi"},
      {"non-special:opaque  ", "non-special:opaque", "opaque", nullptr},
      {"non-special:opaque  x?hi", "non-special:opaque  x?hi", "opaque  x", nullptr},
      {"non-special:opaque \t\t  \t#hi", "non-special:opaque#hi", "opaque", "non-special:opaque   #hi"},
      {"non-special:a b ?c d", "non-special:a b?c%20d", "a b", "non-special:a b ?c%20d"},
      {"non-special: ?hi", "non-special:?hi", "", "non-special: ?hi"},
      // "^" is in the path percent-encode set (a special URL's "\" is a "/")
      {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~",
       "/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~",
       "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]^_%60%7B|%7D~"},
      {"wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~",
       "/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~", "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]^_%60%7B|%7D~"},
      // but not in an opaque path's, nor in the query's or fragment's
      {"foo:^?^#^", "foo:^?^#^", "^", nullptr},
      {"foo:/^?^#^", "foo:/%5E?^#^", "/%5E", "foo:/^?^#^"},
  };
  std::vector<std::string> inputs;
  for (const auto& c : cases) inputs.push_back(c.input);
  const json node = askOracle("url", inputs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input;
    EXPECT_EQ(u->href(), c.href) << c.input;
    EXPECT_EQ(u->pathname(), c.pathname) << c.input;
    EXPECT_EQ(Url::parse(u->href())->href(), u->href()) << c.input;
    const std::string theirs = node.at(i).at("href");
    EXPECT_TRUE(theirs == c.href || (c.node20Href && theirs == c.node20Href)) << c.input << ": node " << theirs;
  }
}

TEST(UrlParser, NonSpecialPathKeepsTheSegmentAFinalDoubleDotLeaves) {
  EXPECT_EQ(Url::parse("foo://h/..")->href(), "foo://h/");
  EXPECT_EQ(Url::parse("ipc://localhost/a/../..?x")->pathname(), "/");
  EXPECT_EQ(Url::parse("foo://h/a/..")->pathname(), "/");
}

// UTS #46 with CheckBidi refuses a left-to-right label that holds a right-to-left letter;
// Node 20's own IDNA code does not apply that rule, so this case is checked here alone.
TEST(UrlParser, BidiRuleRefusesMixedDirectionLabel) {
  EXPECT_FALSE(Url::parse("https://a\xd7\x90.com/").ok());
  EXPECT_TRUE(Url::parse("https://\xd7\x90\xd7\x91.com/").ok());
}

TEST(UrlParser, GeneratedInputsAgreeWithNode) {
  const auto inputs = generatedUrls(4000);
  expectNoMismatch(compareWithNode(inputs), inputs.size());
}

TEST(UrlParser, InvalidUtf8InputIsReadAsReplacementCharacters) {
  auto u = Url::parse(
      "https://h/a\xff"
      "b?\xc3#\xed\xa0\x80");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->pathname(), "/a%EF%BF%BDb");
  EXPECT_EQ(u->search(), "?%EF%BF%BD");
  EXPECT_EQ(u->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

TEST(UrlParser, VeryLongInputsParseWithoutTrouble) {
  const std::string longPath = "https://hlasivo.app/" + std::string(1 << 18, 'a') + "?" + std::string(1 << 18, '%');
  auto u = Url::parse(longPath);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->pathname().size(), (1u << 18) + 1);
  auto host = Url::parse("https://" + std::string(1 << 16, 'a') + ".com/");
  ASSERT_TRUE(host.ok());
}

TEST(PercentDecode, TwoHexDigitsBecomeAByteAndAnythingElseStays) {
  struct Case {
    const char* input;
    const char* bytes;
  } cases[] = {
      {"", ""},      {"abc", "abc"},       {"%41", "A"},   {"%4a%4A", "JJ"},       {"%", "%"},
      {"%4", "%4"},  {"%zz", "%zz"},       {"%%41", "%A"}, {"%4%41", "%4A"},       {"a%2", "a%2"},
      {"%00", "\0"}, {"%2F..%2f", "/../"}, {"+%20", "+ "}, {"%C3%A9", "\xc3\xa9"}, {"%ff", "\xff"},
  };
  for (const auto& c : cases) {
    const std::string expected(c.bytes, c.input == std::string("%00") ? 1 : std::char_traits<char>::length(c.bytes));
    EXPECT_EQ(percentDecodeBytes(c.input), expected) << c.input;
  }
}

TEST(PercentDecode, AgreesWithNodeOnGeneratedInputs) {
  static const char* pieces[] = {"%",   "%4",       "%41", "%C3", "%A9", "%E2", "%82", "%AC", "%F0", "%9F", "%92",
                                 "%A9", "%ED",      "%A0", "%80", "%FF", "%C0", "%AF", "%F4", "%90", "%zz", "a",
                                 "/",   "\xc3\xa9", "%2e", "%00", "%7F", "%C2", "%E0", "%BF", " ",   "+"};
  Rng rng(7);
  std::vector<std::string> inputs = {"/%6Cogo.png",   "/index.html%", "%E2%82%AC", "%E2%82",
                                     "%F0%9F%92%A9x", "%ED%A0%80",    "%C0%AF",    "%F4%90%80%80"};
  while (inputs.size() < 3000) {
    std::string s;
    const size_t n = 1 + rng.below(8);
    for (size_t k = 0; k < n; ++k) s += rng.pick(pieces);
    inputs.push_back(s);
  }
  const json answers = askOracle("percent", inputs);
  size_t mismatches = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string ours = percentDecode(inputs[i]);
    if (ours != answers.at(i).get<std::string>() && ++mismatches <= 20)
      ADD_FAILURE() << inputs[i] << ": node " << json(answers.at(i)).dump() << ", ours " << json(ours).dump();
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8Lossy, AgreesWithTextDecoderOnRandomBytes) {
  // Bytes drawn mostly from the ranges where UTF-8 has its boundaries.
  static const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                              0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  Rng rng(99);
  std::vector<std::string> samples;
  std::vector<std::string> hex;
  while (samples.size() < 3000) {
    std::string s;
    const size_t n = rng.below(10);
    for (size_t k = 0; k < n; ++k)
      s.push_back(static_cast<char>(rng.chance(80) ? rng.pick(interesting) : rng.below(256)));
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
      h.push_back(digits[c >> 4]);
      h.push_back(digits[c & 15]);
    }
    samples.push_back(s);
    hex.push_back(h);
  }
  const json answers = askOracle("utf8", hex);
  size_t mismatches = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string ours = utf8Lossy(samples[i]);
    if (ours != answers.at(i).get<std::string>() && ++mismatches <= 20)
      ADD_FAILURE() << "bytes " << hex[i] << ": node " << json(answers.at(i)).dump() << ", ours " << json(ours).dump();
    EXPECT_EQ(isValidUtf8(samples[i]), ours == samples[i]) << hex[i];
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace hlasivo::url
