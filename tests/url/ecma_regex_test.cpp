// The regular-expression engine behind URL patterns, compared with Node's RegExp (flag
// "u"): whether an expression compiles, and the captures of exec on each subject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/url/oracle_client.h"
#include "url/ecma_regex.h"

namespace hlasivo::url {
namespace {

using nlohmann::json;
using testing::askOracle;
using testing::Rng;

json ourExec(const EcmaRegex& re, const std::string& subject) {
  auto m = re.exec(subject);
  if (!m) return nullptr;
  json out = json::array();
  for (const auto& g : *m) out.push_back(g ? json(std::string(*g)) : json(nullptr));
  return out;
}

void compareWithNode(const std::vector<std::string>& patterns, const std::vector<std::string>& subjects) {
  json request = json::array();
  for (const auto& p : patterns) request.push_back({{"pattern", p}, {"subjects", subjects}});
  const json answers = askOracle("regex", request);
  size_t mismatches = 0, compared = 0;
  for (size_t i = 0; i < patterns.size(); ++i) {
    auto re = EcmaRegex::compile(patterns[i]);
    const json& theirs = answers.at(i);
    if (theirs.contains("error") || !re) {
      if (theirs.contains("error") != !re && ++mismatches <= 20)
        ADD_FAILURE() << "/" << patterns[i] << "/: node "
                      << (theirs.contains("error") ? theirs["error"].dump() : "compiles") << ", ours "
                      << (re ? "compiles" : re.error().message);
      continue;
    }
    for (size_t k = 0; k < subjects.size(); ++k) {
      ++compared;
      const json mine = ourExec(*re, subjects[k]);
      if (mine != theirs["matches"][k] && ++mismatches <= 20)
        ADD_FAILURE() << "/" << patterns[i] << "/ on " << json(subjects[k]).dump() << ": node "
                      << theirs["matches"][k].dump() << ", ours " << mine.dump();
    }
  }
  EXPECT_EQ(mismatches, 0u) << "over " << compared << " executions";
}

const std::vector<std::string> kSubjects = {"",      "a",     "b",    "ab",  "ba",      "aab",     "abc",   "abcd",
                                            "abbcd", "aaa",   "x",    "foo", "a foo b", "foo_bar", "a/b/c", "a\nb",
                                            "12",    "123",   "1a2b", "-",   "a-b",     "ABC",     "\t",    "c",
                                            "bc",    "xyzzy", "/",    "a.b", "é"};

TEST(EcmaRegex, HandPickedExpressionsAgreeWithNode) {
  compareWithNode({"a", "^a$", "(a)|b", "(?:(a)|b)+", "(a*)*", "(a*)+", "(a|ab)(c|bcd)(d*)", "a{2,3}", "a{2,}?", "a{0}",
                   "^(?:a|b)*?c", "\\bfoo\\b", "\\Bo", "[^]", "[]", "[\\d-]", "[a-c-e]", "\\x41\\u0042\\u{43}", "\\cJ",
                   ".", "a.b", "\\s+", "(x)?y", "(?:)", "|", "a||b", "(?:a?)*b", "x*?$", "^$", "(a)(b)?(c)?",
                   "((?:a|b)*)c", "[^/]+?", "^((?:[^/]+?)(?:/(?:[^/]+?))*)$", "^(.*)$", "^([^]+?)$", "(?:a|(b))+",
                   "[\\w.]+", "[\\W]", "[\\s\\S]", "\\D\\d", "a+?b", "(a+)+b", "(a|b|)+", "\\/", "\\.", "\\u00e9",
                   "\\u{e9}", "é", "\\0", "[\\b]", "[\\-a]", "[a\\-z]", "a{1,2}?b", "(?:ab){2}", "(a){2}", "((a)|b)+",
                   // refused by both
                   "a{", "a**", "(", ")", "[a", "\\", "\\-", "a{2,1}", "*", "+a", "?", "a{,2}", "}", "]", "\\q", "\\c1",
                   "\\x4", "\\u12", "\\u{110000}", "^*", "$+", "\\b*", "[z-a]", "[\\d-z]", "(?", "(?:", "(?i)a"},
                  kSubjects);
}

TEST(EcmaRegex, GeneratedExpressionsAgreeWithNode) {
  static const char* atoms[] = {"a",   "b",   "c",      "x",         ".",    "[ab]", "[^a]", "[a-c]", "\\d", "\\w",
                                "\\s", "(a)", "(?:ab)", "(a|b)",     "(a*)", "(b?)", "\\b",  "^",     "$",   "(?:a|)",
                                "[^]", "\\.", "/",      "(?:(a)|b)", "{",    "}",    "]",    "(",     ")",   "|"};
  static const char* quantifiers[] = {"", "", "", "*", "+", "?", "{1,2}", "*?", "+?", "??", "{2}", "{0,}", "{1}?"};
  Rng rng(4242);
  std::vector<std::string> patterns;
  while (patterns.size() < 600) {
    std::string p;
    const size_t terms = 1 + rng.below(5);
    for (size_t t = 0; t < terms; ++t) p += std::string(rng.pick(atoms)) + rng.pick(quantifiers);
    patterns.push_back(p);
  }
  compareWithNode(patterns, kSubjects);
}

TEST(EcmaRegex, RefusesWhatItDoesNotImplement) {
  for (const char* p : {"(?=a)", "(?!a)", "(?<=a)b", "(?<!a)b", "(a)\\1", "(?<n>a)", "\\k<n>", "\\p{L}", "\\P{L}",
                        "[é]", "[\\u00e9-\\u00ff]", "\\ud800", "a{1001}", "(?:a{1000}){1000}"}) {
    auto re = EcmaRegex::compile(p);
    EXPECT_FALSE(re.ok()) << p;
  }
}

TEST(EcmaRegex, RunsInLinearTimeOnHostileInput) {
  // Exponential for a backtracking matcher; the Pike VM answers at once.
  auto re = EcmaRegex::compile("^(a+)+b$");
  ASSERT_TRUE(re.ok());
  EXPECT_FALSE(re->exec(std::string(5000, 'a')).has_value());
  auto deep = EcmaRegex::compile("^(?:(?:(?:a|b)*)*)*c$");
  ASSERT_TRUE(deep.ok());
  EXPECT_FALSE(deep->exec(std::string(20000, 'a')).has_value());
  std::string nested;
  for (int i = 0; i < 200; ++i) nested += "(?:";
  EXPECT_FALSE(EcmaRegex::compile(nested + "a" + std::string(200, ')')).ok());
}

}  // namespace
}  // namespace hlasivo::url
