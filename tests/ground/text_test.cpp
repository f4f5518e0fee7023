/*
 * Runs replaceAll over a table of texts; matches are taken from the left without overlap, so in
 * "aaa" the first "aa" becomes "b" and the last "a" stays, giving "ba".
 */
#include "ground/text.h"

#include <gtest/gtest.h>

namespace hlasivo {
namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  // An empty pattern changes nothing.
  const Case cases[] = {
      {"a@X@b@X@c", "@X@", "1", "a1b1c"},
      // A replacement holding the pattern is not searched again.
      {"@X@", "@X@", "@X@@X@", "@X@@X@"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"", "a", "b", ""},
      {"__M__;__M__", "__M__", "", ";"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.expected) << c.text << " / " << c.from;
}

}  // namespace
}  // namespace hlasivo
