// URL patterns compared with the npm package urlpattern-polyfill: for each pattern, the
// eight normalised component patterns (or failure to compile) and, for each URL, match or
// no match with every captured group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/url/oracle_client.h"
#include "url/url_pattern.h"

namespace hlasivo::url {
namespace {

using nlohmann::json;
using testing::askOracle;
using testing::Rng;

const std::vector<std::string> kPatterns = {
    // the access table's pattern and its neighbours
    "https://hlasivo.app/*",
    "https://hlasivo.app:8443/*",
    "https://HLASIVO.app/*",
    "https://hlasivo.app:443/*",
    "http://hlasivo.app:80/*",
    "https://hlasivo.app:0080/*",
    "https://hlasivo.app",
    "https://hlasivo.app/",
    "https://hlasivo.app/?",
    "https://hlasivo.app/#",
    "https://hlasivo.app?x",
    "https://hlasivo.app#y",
    "https://hlasivo.app/app",
    "https://hlasivo.app/app?a=b#c",
    "https://hlasivo.app:*/*",
    "https://[::1]/*",
    "https://[::1]:8443/*",
    "https://[0:0::1]/*",
    "http://127.0.0.1/*",
    "http://0x7f.1/*",
    "https://bücher.de/*",
    "https://user:pass@hlasivo.app/*",
    "https://:user@hlasivo.app/*",
    "https://:u::p@hlasivo.app/*",
    // protocols
    "http{s}?://hlasivo.app/*",
    "*://hlasivo.app/*",
    "*://*/*",
    "(https|wss)://hlasivo.app/*",
    "HTTPS://h/*",
    "ipc://localhost/*",
    "hlasivo://localhost/*",
    "ipc:*",
    "data:*",
    "data:text/:type",
    "file:///*",
    "f{il}e:///x",
    "ws{s}?://h:*/*",
    // hostnames
    "https://*.hlasivo.app/*",
    "https://:sub.hlasivo.app/*",
    "https://{*.}?hlasivo.app/*",
    "https://{:sub.}*hlasivo.app/*",
    "https://(\\w+).hlasivo.app/*",
    "https://hlasivo.app.*/*",
    "https://*hlasivo.app/*",
    "https://*:8443/*",
    // pathnames
    "https://hlasivo.app/app/:id",
    "https://hlasivo.app/files/:rest*",
    "https://hlasivo.app/files/:rest+",
    "https://hlasivo.app/:a?/:b?",
    "https://hlasivo.app/(app|web)/*",
    "https://hlasivo.app/:id(\\d+)",
    "https://hlasivo.app/:id(\\d+)?",
    "https://hlasivo.app/a/../b",
    "https://hlasivo.app/%41",
    "https://hlasivo.app/ü",
    "https://hlasivo.app/app{/}?",
    "https://hlasivo.app/app/*?",
    "https://hlasivo.app/:name.json",
    "https://hlasivo.app/{:a.b}",
    "https://hlasivo.app/\\:x",
    "https://h/*{a}*",
    "https://h/**",
    "https://h/:a+",
    "https://h/:a*",
    "https://h/{a}?b",
    "https://h/a+",
    "https://h/*.js",
    "https://h/*/*",
    "https://h/:a-:b",
    "https://h/:a:b",
    "https://h/:a(x)",
    "https://h/{x:a}",
    "https://h/{x:a}+",
    "https://h/{/:a}*",
    "https://h/(a(?:b)c)",
    "https://h/(a|)",
    "https://h/([a-c]+)/(\\d{2,3})",
    "https://h/(.*)",
    "https://h/(\\/)",
    "https://h/:ü",
    "https://h/:_a$",
    "https://h/a b",
    "https://h/{a b}?",
    "https://h/a%20b",
    "https://h/./x",
    "https://h/(x)+",
    "https://h/(x)*",
    "https://h/(x)?/y",
    // search and hash
    "https://hlasivo.app/*?q=:v",
    "https://hlasivo.app/*#:frag",
    "https://h/*?*",
    "https://h/*?a=(\\d+)&*",
    "https://h/*?a b",
    "https://h/*#a b`",
    "https://h/*?:q#:h",
    // failures
    "https://h/(?<n>x)",
    "https://h/((x))",
    "https://h/:a/:a",
    "https://h/{a",
    "https://h/a}",
    "https://h/(",
    "https://h/()",
    "https://h/(?x)",
    "https://h/(a{)",
    "https://h/:",
    "https://h/(é)",
    "/relative",
    "",
    "*",
    "https://h:99999/*",
    "https://h:x/*",
    "https://h/{{a}}",
    "https://h/{a}}",
    "ht_tp://h/*",
};

const std::vector<std::string> kUrls = {
    "https://hlasivo.app/",
    "https://hlasivo.app/app",
    "https://hlasivo.app/app#x",
    "https://hlasivo.app/app?a=b#c",
    "https://HLASIVO.APP/app",
    "https://hlasivo.app:443/app",
    "https://hlasivo.app:8443/app",
    "http://hlasivo.app/app",
    "http://hlasivo.app:80/",
    "https://user:pass@hlasivo.app/app",
    "https://:user@hlasivo.app/",
    "https://hlasivo.app@evil.example/",
    "https://hlasivo.app.evil.example/",
    "https://a.hlasivo.app/x",
    "https://a.b.hlasivo.app/x",
    "https://evil-hlasivo.app/",
    "https://hlasivo.app/files/a/b/c",
    "https://hlasivo.app/files",
    "https://hlasivo.app/files/",
    "https://hlasivo.app/123",
    "https://hlasivo.app/12345",
    "https://hlasivo.app/abc",
    "https://hlasivo.app/web/x",
    "https://hlasivo.app/x?q=1",
    "https://hlasivo.app/x#frag",
    "https://[::1]/x",
    "https://[::1]:8443/x",
    "http://127.0.0.1/x",
    "ipc://localhost/cmd",
    "hlasivo://localhost/index.html",
    "ipc:foo",
    "file:///etc/passwd",
    "https://hlasivo.app/b",
    "https://hlasivo.app/%41",
    "https://hlasivo.app/A",
    "https://hlasivo.app/%C3%BC",
    "https://xn--bcher-kva.de/x",
    "https://hlasivo.app/data.json",
    "https://hlasivo.app/a.b",
    "https://hlasivo.app/app/",
    "https://hlasivo.app/app/x/y",
    "data:text/plain",
    "https://h/x.js",
    "https://h/a/b",
    "https://h/abc/123",
    "https://h/a-b",
    "https://h/xx",
    "https://h/",
    "https://h/ab",
    "https://h/abc",
    "https://h/b",
    "https://h/ac",
    "https://h/x/y",
    "https://h/a%20b",
    "https://h/?a=12&b",
    "https://h/?a b",
    "https://h/#a%20b%60",
    "wss://h/x",
    "ws://h:8080/x",
    "https://h:8443/x",
};

json componentsOf(const UrlPattern& p) {
  json out;
  for (auto c : kPatternComponents) out[std::string(componentName(c))] = p.pattern(c);
  return out;
}

json groupsOf(const UrlPatternResult& r) {
  json out;
  for (auto c : kPatternComponents) {
    json g = json::object();
    for (const auto& [name, value] : r[c]) g[name] = value ? json(*value) : json(nullptr);
    out[std::string(componentName(c))] = g;
  }
  return out;
}

// The polyfill canonicalises the components of the URL it matches a second time, through
// setters of an https URL, where the standard takes the URL's components as they are.
// URLs on which the two readings differ are left out of the comparison.
bool polyfillRecanonicalises(const Url& u) {
  const auto path = u.pathname();
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') return true;  // re-read as "//host"
  if (u.query() && !u.query()->empty() && u.query()->front() == '?') return true;
  if (u.fragment() && !u.fragment()->empty() && u.fragment()->front() == '#') return true;
  if (!u.isSpecial()) {
    auto host = canonicalHostname(u.hostname());
    if (!host || *host != u.hostname()) return true;
    if (u.query() && u.query()->find('\'') != std::string::npos) return true;
    if (!u.pathname().empty() && u.pathname().back() == ' ') return true;
  }
  return false;
}

struct Comparison {
  size_t patterns = 0, compared = 0, matched = 0;
  std::vector<std::string> mismatches;
};

// `patterns` go to the oracle as constructor strings (or init dictionaries).
Comparison compareWithPolyfill(const std::vector<json>& patterns, const std::vector<std::vector<std::string>>& urls,
                               const std::vector<Result<UrlPattern>>& ours) {
  json request = json::array();
  for (size_t i = 0; i < patterns.size(); ++i) request.push_back({{"pattern", patterns[i]}, {"urls", urls[i]}});
  const json answers = askOracle("pattern", request);
  Comparison result;
  for (size_t i = 0; i < patterns.size(); ++i) {
    const json& theirs = answers.at(i);
    const std::string label = patterns[i].dump();
    ++result.patterns;
    if (theirs.contains("error") || !ours[i]) {
      if (theirs.contains("error") != !ours[i])
        result.mismatches.push_back(label + ": polyfill " +
                                    (theirs.contains("error") ? theirs["error"].dump() : "compiles") + ", ours " +
                                    (ours[i] ? "compiles" : ours[i].error().message));
      continue;
    }
    const UrlPattern& p = *ours[i];
    if (componentsOf(p) != theirs["components"] || p.hasRegExpGroups() != theirs["hasRegExpGroups"]) {
      result.mismatches.push_back(label + ": components\n  polyfill " + theirs["components"].dump() + "\n  ours     " +
                                  componentsOf(p).dump());
      continue;
    }
    for (size_t k = 0; k < urls[i].size(); ++k) {
      auto u = Url::parse(urls[i][k]);
      const auto r = p.exec(*u);
      const json mine = r ? groupsOf(*r) : json(nullptr);
      ++result.compared;
      result.matched += r.has_value();
      if (mine != theirs["matches"][k])
        result.mismatches.push_back(label + " on " + urls[i][k] + "\n  polyfill " + theirs["matches"][k].dump() +
                                    "\n  ours     " + mine.dump());
    }
  }
  return result;
}

void expectAgreement(const Comparison& c) {
  std::string report;
  for (size_t i = 0; i < c.mismatches.size() && i < 25; ++i) report += c.mismatches[i] + "\n";
  EXPECT_TRUE(c.mismatches.empty()) << c.mismatches.size() << " disagreements over " << c.patterns << " patterns and "
                                    << c.compared << " matches:\n"
                                    << report;
}

std::vector<std::string> usableUrls(const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  for (const auto& text : candidates) {
    auto u = Url::parse(text);
    if (u && !polyfillRecanonicalises(*u)) out.push_back(text);
  }
  return out;
}

// A relative pathname whose dot segments consume the dummy segment it is canonicalised behind
// (found by the fuzz target): the pattern is empty, as the polyfill has it, not a thrown
// out_of_range that ends the program.
TEST(UrlPattern, RelativePathnamesThatDotSegmentsEmpty) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/..", ""}, {"../..", ""}, {"-/..", ""}, {"..", ".."}, {".", "."}};
  for (const auto& [pathname, expected] : cases) {
    UrlPatternInit init;
    init[PatternComponent::Protocol] = "https";
    init[PatternComponent::Pathname] = pathname;
    auto pattern = UrlPattern::compile(init);
    ASSERT_TRUE(pattern) << pathname;
    EXPECT_EQ(pattern->pattern(PatternComponent::Pathname), expected) << pathname;
  }
}

TEST(UrlPattern, HardCasesAgreeWithPolyfill) {
  const auto urls = usableUrls(kUrls);
  std::vector<json> patterns;
  std::vector<Result<UrlPattern>> ours;
  for (const auto& p : kPatterns) {
    patterns.push_back(p);
    ours.push_back(UrlPattern::compile(p));
  }
  const Comparison c =
      compareWithPolyfill(patterns, std::vector<std::vector<std::string>>(patterns.size(), urls), ours);
  expectAgreement(c);
  EXPECT_GT(c.compared, 1000u);
}

// Patterns assembled from pieces, each piece with sample texts it should match, and URLs
// built mostly from those samples (sometimes from another piece's), so that matches, near
// misses and misses all occur.
struct Piece {
  const char* pattern;
  std::vector<const char*> samples;
};

TEST(UrlPattern, GeneratedCasesAgreeWithPolyfill) {
  const std::vector<Piece> protocols = {
      {"https", {"https"}}, {"http", {"http"}},       {"http{s}?", {"http", "https"}},   {"*", {"https", "ipc", "wss"}},
      {"ipc", {"ipc"}},     {"hlasivo", {"hlasivo"}}, {"(https|ipc)", {"https", "ipc"}}, {"ws{s}?", {"ws", "wss"}},
      {"HTTPS", {"https"}}};
  const std::vector<Piece> userinfos = {{"", {"", "u@", "u:p@"}}, {"u@", {"u@"}}, {"u:p@", {"u:p@"}},
                                        {":n@", {"x@", "n:p@"}},  {"*@", {"q@"}}, {"u:*@", {"u:p@", "u:@"}}};
  const std::vector<Piece> hosts = {{"hlasivo.app", {"hlasivo.app", "HLASIVO.APP"}},
                                    {"*.hlasivo.app", {"a.hlasivo.app", "a.b.hlasivo.app"}},
                                    {":sub.hlasivo.app", {"a.hlasivo.app"}},
                                    {"{*.}?hlasivo.app", {"hlasivo.app", "x.hlasivo.app"}},
                                    {"*", {"evil.example", "h"}},
                                    {"localhost", {"localhost"}},
                                    {"127.0.0.1", {"127.0.0.1", "0x7f.1"}},
                                    {"[::1]", {"[::1]", "[0::1]"}},
                                    {"h", {"h"}},
                                    {"HLASIVO.APP", {"hlasivo.app"}},
                                    {"hlasivo.*", {"hlasivo.app", "hlasivo.app.evil.example"}},
                                    {"{:a.}+app", {"a.app", "a.b.app"}},
                                    {"bücher.de",
                                     {"xn--bcher-kva.de",
                                      "b\xc3\xbc"
                                      "cher.de"}}};
  const std::vector<Piece> ports = {{"", {"", ":443"}},         {":8443", {":8443"}}, {":*", {"", ":1", ":8443"}},
                                    {":(\\d+)", {":8443", ""}}, {":80", {":80"}},     {":443", {":443", ""}}};
  const std::vector<Piece> paths = {{"", {"", "/"}},
                                    {"/", {"/"}},
                                    {"/*", {"/", "/app/x"}},
                                    {"/app", {"/app"}},
                                    {"/app/*", {"/app/", "/app/x"}},
                                    {"/:id", {"/123", "/abc"}},
                                    {"/:id?", {"/", "/x"}},
                                    {"/files/:rest*", {"/files", "/files/a/b"}},
                                    {"/files/:rest+", {"/files/a", "/files/a/b"}},
                                    {"/(a|b)/x", {"/a/x", "/b/x"}},
                                    {"/{x}?y", {"/xy", "/y"}},
                                    {"/a/../b", {"/b"}},
                                    {"/*.json", {"/x.json", "/a/b.json"}},
                                    {"/:a/:b", {"/a/x", "/1/2"}},
                                    {"/{:a}?", {"/", "/q"}},
                                    {"/*/:last", {"/a/b/c/d", "/a/b"}},
                                    {"/%41*", {"/A", "/%41b"}},
                                    {"/ü/*", {"/%C3%BC/z"}},
                                    {"/{/:seg}+", {"/a/b/c", "/a"}},
                                    {"/(\\d+)", {"/123"}},
                                    {"/app{/}?", {"/app", "/app/"}}};
  const std::vector<Piece> searches = {{"", {"", "?q=1"}}, {"?*", {"?x", ""}},       {"?q=:v", {"?q=1", "?q="}},
                                       {"?", {"", "?"}},   {"?a=(\\d+)", {"?a=12"}}, {"?x", {"?x"}}};
  const std::vector<Piece> hashes = {
      {"", {"", "#top"}}, {"#*", {"#x", ""}}, {"#:h", {"#x", "#"}}, {"#", {"", "#"}}, {"#top", {"#top"}}};
  Rng rng(31337);
  const auto choose = [&](const std::vector<Piece>& pieces) -> const Piece& {
    return pieces[rng.below(pieces.size())];
  };
  const auto sample = [&](const std::vector<Piece>& pieces, const Piece& own) -> std::string {
    const Piece& from = rng.chance(80) ? own : choose(pieces);
    return from.samples[rng.below(from.samples.size())];
  };
  std::vector<json> patterns;
  std::vector<std::vector<std::string>> urls;
  std::vector<Result<UrlPattern>> ours;
  while (patterns.size() < 400) {
    const Piece& protocol = choose(protocols);
    const Piece& user = choose(userinfos);
    const Piece& host = choose(hosts);
    const Piece& port = choose(ports);
    const Piece& path = choose(paths);
    const Piece& search = choose(searches);
    const Piece& hash = choose(hashes);
    const std::string text = std::string(protocol.pattern) + "://" + user.pattern + host.pattern + port.pattern +
                             path.pattern + search.pattern + hash.pattern;
    if (text.rfind("ws{s}?://", 0) == 0 && std::string(port.pattern) == ":443") continue;  // see below
    std::vector<std::string> candidates;
    for (int k = 0; k < 30; ++k)
      candidates.push_back(sample(protocols, protocol) + "://" + sample(userinfos, user) + sample(hosts, host) +
                           sample(ports, port) + sample(paths, path) + sample(searches, search) + sample(hashes, hash));
    patterns.push_back(text);
    urls.push_back(usableUrls(candidates));
    ours.push_back(UrlPattern::compile(text));
  }
  const Comparison c = compareWithPolyfill(patterns, urls, ours);
  expectAgreement(c);
  EXPECT_GT(c.matched, c.compared / 10) << "the generated URLs should often match their pattern";
}

// The polyfill drops a pattern's port only when it is the default of http, https, ws or
// ftp (it misspells wss), so "wss://h:443" is left out above and checked here: the
// standard makes the port empty, which the default-port URL matches.
TEST(UrlPattern, DefaultPortOfWssIsDropped) {
  auto p = UrlPattern::compile("wss://h:443/*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->pattern(PatternComponent::Port), "");
  EXPECT_TRUE(p->match(*Url::parse("wss://h/x")));
}

// The access table's adjustment, against the polyfill given the adjusted components.
TEST(UrlPattern, AccessAdjustmentWidensEmptySearchHashAndPath) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  } cases[] = {
      {"https://hlasivo.app/*", "/*", "*", "*"},     {"https://hlasivo.app", "*", "*", "*"},
      {"https://hlasivo.app/", "*", "*", "*"},       {"https://hlasivo.app/?#", "*", "*", "*"},
      {"https://hlasivo.app/app", "/app", "*", "*"}, {"https://hlasivo.app/app?x#y", "/app", "x", "y"},
      {"https://localhost:8443/*", "/*", "*", "*"},  {"ipc://localhost", "*", "*", "*"},
  };
  std::vector<json> inits;
  std::vector<Result<UrlPattern>> ours;
  for (const auto& c : cases) {
    auto p = compileAccessPattern(c.text);
    ASSERT_TRUE(p.ok()) << c.text;
    EXPECT_EQ(p->pattern(PatternComponent::Pathname), c.pathname) << c.text;
    EXPECT_EQ(p->pattern(PatternComponent::Search), c.search) << c.text;
    EXPECT_EQ(p->pattern(PatternComponent::Hash), c.hash) << c.text;
    auto init = parseConstructorString(c.text);
    ASSERT_TRUE(init.ok());
    json dict = json::object();
    for (auto comp : kPatternComponents) {
      auto v = (*init)[comp];
      if ((comp == PatternComponent::Search || comp == PatternComponent::Hash) && (!v || v->empty())) v = "*";
      if (comp == PatternComponent::Pathname && (!v || v->empty() || *v == "/")) v = "*";
      if (v) dict[std::string(componentName(comp))] = *v;
    }
    inits.push_back(dict);
    ours.push_back(std::move(p));
  }
  const auto urls = usableUrls(kUrls);
  expectAgreement(compareWithPolyfill(inits, std::vector<std::vector<std::string>>(inits.size(), urls), ours));
}

// A pattern given as the oracle takes it: a constructor string, or an init dictionary.
Result<UrlPattern> compileAsGiven(const json& pattern) {
  if (pattern.is_string()) return UrlPattern::compile(pattern.get<std::string>());
  UrlPatternInit init;
  for (auto c : kPatternComponents)
    if (pattern.contains(componentName(c))) init[c] = pattern[std::string(componentName(c))].get<std::string>();
  return UrlPattern::compile(init);
}

// What urlpattern-polyfill 10.1 makes of a written-out case.
enum class Polyfill {
  Agrees,
  Refuses,   // it refuses what we compile
  Compiles,  // it compiles what we refuse
};

// Cases whose outcome is written out: one component's pattern (or a refusal) and, per URL,
// match or not. The polyfill must agree, except where it is noted to differ: it keeps a
// port's or hostname's text whole and refuses it, and it compiles regular expressions with
// the "u" flag, where classes neither nest nor take "--" and "&&" but need not escape "-".
struct WrittenOutCase {
  json pattern;
  PatternComponent component;
  const char* expected;  // nullptr: the pattern is refused
  std::vector<std::pair<const char*, bool>> urls;
  Polyfill polyfill;
};

void expectWrittenOutCases(const std::vector<WrittenOutCase>& cases) {
  json request = json::array();
  for (const auto& c : cases) {
    json urls = json::array();
    for (const auto& [url, matches] : c.urls) urls.push_back(url);
    request.push_back({{"pattern", c.pattern}, {"urls", urls}});
  }
  const json answers = askOracle("pattern", request);
  for (size_t i = 0; i < cases.size(); ++i) {
    const WrittenOutCase& c = cases[i];
    const std::string label = c.pattern.dump();
    auto ours = compileAsGiven(c.pattern);
    if (!c.expected) {
      EXPECT_FALSE(ours.ok()) << label;
    } else {
      ASSERT_TRUE(ours.ok()) << label << ": " << ours.error().message;
      EXPECT_EQ(ours->pattern(c.component), c.expected) << label;
      for (const auto& [url, matches] : c.urls)
        EXPECT_EQ(ours->match(*Url::parse(url)), matches) << label << " on " << url;
    }
    const json& theirs = answers.at(i);
    if (theirs.contains("error") != !c.expected) {
      EXPECT_EQ(c.polyfill, c.expected ? Polyfill::Refuses : Polyfill::Compiles)
          << label << ": the polyfill " << (c.expected ? "refuses it: " + theirs["error"].dump() : "compiles it");
      continue;
    }
    if (!c.expected) continue;
    EXPECT_EQ(theirs["components"][std::string(componentName(c.component))], c.expected) << label << " (polyfill)";
    for (size_t k = 0; k < c.urls.size(); ++k)
      EXPECT_EQ(!theirs["matches"][k].is_null(), c.urls[k].second)
          << label << " on " << c.urls[k].first << " (polyfill)";
  }
}

// Port text is read as the port setter reads it: tabs and newlines go, and the port ends at
// the first character that is not a digit, so a trailing space is left out.
TEST(UrlPattern, PortTextIsReadAsThePortSetterReadsIt) {
  using C = PatternComponent;
  expectWrittenOutCases({
      {{{"protocol", "https"}, {"port", "80 "}},
       C::Port,
       "80",
       {{"https://h:80/", true}, {"https://h/", false}},
       Polyfill::Refuses},
      {{{"protocol", "https"}, {"port", "8\t0\n"}}, C::Port, "80", {{"https://h:80/", true}}, Polyfill::Refuses},
      {{{"protocol", "https"}, {"port", "8443/x"}}, C::Port, "8443", {{"https://h:8443/", true}}, Polyfill::Refuses},
      {{{"protocol", "https"}, {"port", "0080"}}, C::Port, "0080", {{"https://h:80/", false}}, Polyfill::Agrees},
      {{{"protocol", "https"}, {"port", " 80"}}, C::Port, nullptr, {}, Polyfill::Agrees},
      {{{"protocol", "https"}, {"port", "65536 "}}, C::Port, nullptr, {}, Polyfill::Agrees},
      {{{"protocol", "https"}, {"port", "\t"}}, C::Port, nullptr, {}, Polyfill::Agrees},
  });
}

// Hostname text is cut or cleaned as the host setter does it on an https URL: tabs and
// newlines go, and the host ends where a path, query or fragment would begin ("/", "\", "?",
// "#"). What is left must still be a host, and a ":" before the cut names a port.
TEST(UrlPattern, HostnameTextIsCutAsTheHostSetterCutsIt) {
  using C = PatternComponent;
  const auto host = [](const char* text) { return json{{"protocol", "https"}, {"hostname", text}}; };
  expectWrittenOutCases({
      {host("bad#hostname"), C::Hostname, "bad", {{"https://bad/", true}}, Polyfill::Refuses},
      {host("bad/hostname"), C::Hostname, "bad", {{"https://bad/", true}}, Polyfill::Refuses},
      {host("bad\\?hostname"), C::Hostname, "bad", {{"https://bad/", true}}, Polyfill::Refuses},
      {host("bad\\\\hostname"),
       C::Hostname,
       "bad",
       {{"https://badhostname/", false}, {"https://bad/", true}},
       Polyfill::Refuses},
      {host("bad\thostname"), C::Hostname, "badhostname", {{"https://badhostname/", true}}, Polyfill::Refuses},
      {host("bad\nhostname"), C::Hostname, "badhostname", {{"https://badhostname/", true}}, Polyfill::Refuses},
      {host("bad\rhostname"), C::Hostname, "badhostname", {{"https://badhostname/", true}}, Polyfill::Refuses},
      {host("*.bad/x"), C::Hostname, "*.bad", {{"https://a.bad/", true}, {"https://bad/", false}}, Polyfill::Refuses},
      {host("/bad"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad\\:hostname"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad\\:80/x"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad hostname"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad%hostname"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad^hostname"), C::Hostname, nullptr, {}, Polyfill::Agrees},
      {host("bad|hostname"), C::Hostname, nullptr, {}, Polyfill::Agrees},
  });
  // In a constructor string a "/" in a group stays in the hostname, and is cut from its text.
  auto grouped = UrlPattern::compile("https://{sub.}?example{.com/}foo");
  ASSERT_TRUE(grouped.ok()) << grouped.error().message;
  EXPECT_EQ(grouped->pattern(C::Hostname), "{sub.}?example.com");
  EXPECT_EQ(grouped->pattern(C::Pathname), "*");
  for (const char* url : {"https://example.com/foo", "https://sub.example.com/foo"}) {
    auto r = grouped->exec(*Url::parse(url));
    ASSERT_TRUE(r.has_value()) << url;
    EXPECT_EQ((*r)[C::Pathname], (UrlPatternResult::Groups{{"0", "/foo"}})) << url;
  }
  EXPECT_FALSE(grouped->match(*Url::parse("https://example.comfoo/")));
  expectWrittenOutCases({{"https://{sub.}?example{.com/}foo",
                          C::Hostname,
                          "{sub.}?example.com",
                          {{"https://example.com/foo", true}, {"https://x.example.com/", false}},
                          Polyfill::Refuses}});
}

// Regular-expression groups are read with the "v" flag's grammar: classes nest, and "--"
// subtracts and "&&" intersects them.
TEST(UrlPattern, RegularExpressionGroupsTakeClassSetOperations) {
  using C = PatternComponent;
  expectWrittenOutCases({
      {"https://h/([[a-z]--a])",
       C::Pathname,
       "/([[a-z]--a])",
       {{"https://h/z", true}, {"https://h/a", false}},
       Polyfill::Refuses},
      {"https://h/([\\d&&[0-1]])",
       C::Pathname,
       "/([\\d&&[0-1]])",
       {{"https://h/0", true}, {"https://h/3", false}},
       Polyfill::Refuses},
      {"https://h/([\\w--[\\d_]]+)",
       C::Pathname,
       "/([\\w--[\\d_]]+)",
       {{"https://h/abC", true}, {"https://h/a_b", false}, {"https://h/a1", false}},
       Polyfill::Refuses},
      {"https://h/([[^a][^b]])",
       C::Pathname,
       "/([[^a][^b]])",
       {{"https://h/a", true}, {"https://h/c", true}},
       Polyfill::Refuses},
      {"https://([a-c]+).app/*", C::Hostname, "([a-c]+).app", {{"https://abc.app/", true}}, Polyfill::Agrees},
      // in such a class, "-", "(", "|" and the like must be escaped, and doubled punctuation is reserved
      {"https://h/([a-])", C::Pathname, nullptr, {}, Polyfill::Compiles},
      {"https://h/([a\\-])", C::Pathname, "/([a\\-])", {{"https://h/-", true}}, Polyfill::Agrees},
      {"https://h/([(])", C::Pathname, nullptr, {}, Polyfill::Compiles},
      {"https://h/([a!!])", C::Pathname, nullptr, {}, Polyfill::Compiles},
      {"https://h/([a-z--b])", C::Pathname, nullptr, {}, Polyfill::Compiles},
  });
}

TEST(UrlPattern, ConstructorStringComponents) {
  auto init = parseConstructorString("https://user:*@hlasivo.app:8443/app/x?q=1#top");
  ASSERT_TRUE(init.ok());
  UrlPatternInit expected;
  expected[PatternComponent::Protocol] = "https";
  expected[PatternComponent::Username] = "user";
  expected[PatternComponent::Password] = "*";
  expected[PatternComponent::Hostname] = "hlasivo.app";
  expected[PatternComponent::Port] = "8443";
  expected[PatternComponent::Pathname] = "/app/x";
  expected[PatternComponent::Search] = "q=1";
  expected[PatternComponent::Hash] = "top";
  for (auto c : kPatternComponents) EXPECT_EQ((*init)[c], expected[c]) << componentName(c);
  // "?" after a wildcard is its modifier, not the start of the search.
  auto modifier = parseConstructorString("https://h/app/*?q");
  ASSERT_TRUE(modifier.ok());
  EXPECT_EQ((*modifier)[PatternComponent::Pathname], "/app/*?q");
  // A hostname without a port gives the empty port, so an explicit port cannot match.
  auto bare = parseConstructorString("https://hlasivo.app/*");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare)[PatternComponent::Port], "");
  EXPECT_FALSE((*bare)[PatternComponent::Search].has_value());
}

// JavaScript runs these; the engine refuses them when the pattern is compiled.
TEST(UrlPattern, RefusesRegularExpressionsItDoesNotRun) {
  for (const char* p : {"https://h/(\\p{L})", "https://h/(\\d)(\\1)", "https://h/(a(?=b))", "https://h/(a(?<n>b))"}) {
    auto compiled = UrlPattern::compile(p);
    ASSERT_FALSE(compiled.ok()) << p;
    EXPECT_NE(compiled.error().message.find("not supported"), std::string::npos) << compiled.error().message;
  }
}

TEST(UrlPattern, LongAddressesMatchInLinearTime) {
  auto p = compileAccessPattern("https://hlasivo.app/*");
  ASSERT_TRUE(p.ok());
  const std::string big(1 << 16, 'a');
  auto u = Url::parse("https://hlasivo.app/" + big + "/" + big + "?" + big + "#" + big);
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(p->match(*u));
  auto segments = UrlPattern::compile("https://hlasivo.app/:a+/x");
  ASSERT_TRUE(segments.ok());
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "/s";
  EXPECT_FALSE(segments->match(*Url::parse("https://hlasivo.app" + many)));
  EXPECT_TRUE(segments->match(*Url::parse("https://hlasivo.app" + many + "/x")));
}

}  // namespace
}  // namespace hlasivo::url
