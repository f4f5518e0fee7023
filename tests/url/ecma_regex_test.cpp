// The regular-expression engine behind URL patterns, compared with Node's RegExp (flag
// "u"): whether an expression compiles, and the captures of exec on each subject. The "v"
// flag's class sets are checked against written-out answers.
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

// Node reads each expression with the "u" flag; `syntax` is the grammar we read it with, the
// "v" flag's only for expressions whose classes mean the same under both.
void compareWithNode(const std::vector<std::string>& patterns, const std::vector<std::string>& subjects,
                     EcmaRegex::Syntax syntax = EcmaRegex::Syntax::Unicode) {
  json request = json::array();
  for (const auto& p : patterns) request.push_back({{"pattern", p}, {"subjects", subjects}});
  const json answers = askOracle("regex", request);
  size_t mismatches = 0, compared = 0;
  for (size_t i = 0; i < patterns.size(); ++i) {
    auto re = EcmaRegex::compile(patterns[i], syntax);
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
                   "\\x4", "\\u12", "\\u{110000}", "^*", "$+", "\\b*", "[z-a]", "[\\d-z]", "(?", "(?:", "(?i)a",
                   // the "v" flag's class sets, which the "u" flag's grammar has not
                   "[[a-z]--a]", "[\\d&&[0-1]]"},
                  kSubjects);
}

// Their classes are plain ("[ab]", "[^a]", "[a-c]", "[^]"), so the expressions mean the same
// with the "v" flag's grammar, which is checked against the same answers.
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
  compareWithNode(patterns, kSubjects, EcmaRegex::Syntax::UnicodeSets);
}

// Classes with the "v" flag's grammar: nested, subtracted ("--") and intersected ("&&"). The
// answers agree with Node 20's RegExp with the "v" flag, except on "[^]", which Node 20 gets
// wrong there ("/^[^]{2}$/v" does not match "ab"; with the "u" flag it does).
TEST(EcmaRegex, ClassSetsOfTheVFlag) {
  struct Case {
    const char* pattern;
    std::vector<std::pair<const char*, bool>> subjects;  // subject, whether it matches
  } cases[] = {
      {"^[[a-z]--a]$", {{"z", true}, {"b", true}, {"a", false}, {"-", false}}},
      {"^[\\d&&[0-1]]$", {{"0", true}, {"1", true}, {"3", false}, {"a", false}}},
      {"^[\\w--[\\d_]]+$", {{"abC", true}, {"a_b", false}, {"a1", false}}},
      {"^[[a-z]&&[b-y]&&[^c]]$", {{"b", true}, {"y", true}, {"a", false}, {"c", false}, {"z", false}}},
      {"^[a--b--a]$", {{"a", false}, {"b", false}}},
      {"^[[a-c]--[b]]+$", {{"ac", true}, {"abc", false}}},
      {"^[[^a][^b]]$", {{"a", true}, {"b", true}, {"\xc3\xa9", true}}},
      {"^[^[^a]]$", {{"a", true}, {"b", false}}},
      {"^[a[b[c]]]+$", {{"abc", true}, {"abd", false}}},
      {"^[\\s--\\x20]$", {{"\t", true}, {"\xc2\xa0", true}, {" ", false}}},
      {"^[\\S--a]$", {{"b", true}, {"\xc3\xa9", true}, {"a", false}, {" ", false}}},
      {"^[\\W--\\s]$", {{"-", true}, {"\xc3\xa9", true}, {" ", false}, {"\xe2\x80\xa8", false}, {"a", false}}},
      {"^[\\s&&\\S]$", {{" ", false}, {"a", false}, {"\xc3\xa9", false}}},
      {"^[^\\d--5]$", {{"5", true}, {"a", true}, {"4", false}}},
      {"^[a\\-\\&!&\\~]+$", {{"a-&!~", true}, {"b", false}}},
      {"^[[!-~]&&[^a-z]]+$", {{"A!~", true}, {"a", false}, {" ", false}}},
      {"^[]$", {{"", false}, {"a", false}}},
      {"^[^]+$", {{"ab", true}, {"\xc3\xa9\n", true}}},
      {"^([[a-z]--[aeiou]])+$", {{"xyz", true}, {"xaz", false}}},
  };
  for (const auto& c : cases) {
    auto re = EcmaRegex::compile(c.pattern, EcmaRegex::Syntax::UnicodeSets);
    ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error().message;
    for (const auto& [subject, matches] : c.subjects)
      EXPECT_EQ(re->exec(subject).has_value(), matches) << c.pattern << " on " << json(subject).dump();
  }
  // What the "v" flag's grammar refuses in a class: "(", ")", "[", "]", "{", "}", "/", "-", "|"
  // unescaped, doubled punctuation, a range as an operand of "--" or "&&", the two operators
  // together or with a union, and a missing operand.
  for (const char* p :
       {"[a-]",    "[-a]",      "[(]",       "[)]",     "[{]",     "[}]",     "[/]",   "[|]",   "[a!!]",
        "[$$]",    "[..]",      "[^^^]",     "[&&a]",   "[a&&]",   "[a&&&b]", "[a--]", "[--a]", "[a-z--b]",
        "[ab--c]", "[a--b&&c]", "[a&&b--c]", "[a-[b]]", "[[a]-b]", "[a-\\d]", "[z-a]", "[[a]",  "[a"}) {
    EXPECT_FALSE(EcmaRegex::compile(p, EcmaRegex::Syntax::UnicodeSets).ok()) << p;
  }
  // The same classes with the "u" flag's grammar: a "[" is a member, "-" stands alone.
  for (const char* p : {"[a-]", "[(]", "[a!!]", "[a-z--b]"})
    EXPECT_TRUE(EcmaRegex::compile(p, EcmaRegex::Syntax::Unicode).ok()) << p;
}

TEST(EcmaRegex, RefusesWhatItDoesNotImplement) {
  for (const char* p : {"(?=a)", "(?!a)", "(?<=a)b", "(?<!a)b", "(a)\\1", "(?<n>a)", "\\k<n>", "\\p{L}", "\\P{L}",
                        "[é]", "[\\u00e9-\\u00ff]", "\\ud800", "a{1001}", "(?:a{1000}){1000}"}) {
    auto re = EcmaRegex::compile(p);
    EXPECT_FALSE(re.ok()) << p;
  }
  // and with the "v" flag's grammar, strings in classes and non-ASCII members of set operations
  for (const char* p : {"[\\q{a}]", "[\\q{ab|c}]", "[é]", "[\\w--é]", "[\\W&&[\\u00e9]]", "[\\p{L}--a]", "(?=a)"}) {
    auto re = EcmaRegex::compile(p, EcmaRegex::Syntax::UnicodeSets);
    ASSERT_FALSE(re.ok()) << p;
    EXPECT_NE(re.error().message.find("not supported"), std::string::npos) << re.error().message;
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
