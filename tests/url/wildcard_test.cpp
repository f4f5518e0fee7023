// Label wildcards compared with the C library's fnmatch(3) (no flags), which is the
// shell-style matching they follow.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/url/oracle_client.h"
#include "url/wildcard.h"

namespace hlasivo::url {
namespace {

TEST(Wildcard, LabelsAsTheAccessTableUsesThem) {
  EXPECT_TRUE(wildcardMatch("*", "main"));
  EXPECT_TRUE(wildcardMatch("*", ""));
  EXPECT_TRUE(wildcardMatch("main", "main"));
  EXPECT_FALSE(wildcardMatch("main", "Main"));
  EXPECT_FALSE(wildcardMatch("main", "main2"));
  EXPECT_FALSE(wildcardMatch("", "main"));
  EXPECT_TRUE(wildcardMatch("", ""));
  // The question mark takes the i, and the star takes the two bytes of the last character.
  EXPECT_TRUE(wildcardMatch("w?n-*", "win-\xc3\xa9t"));
  EXPECT_TRUE(wildcardMatch("?", "\xc3\xa9"));  // one character, two bytes
}

TEST(Wildcard, AgreesWithFnmatch) {
  // Pieces are joined without regard to syntax, so brackets can close across them: "[", "a", "]"
  // in a row form the set "[a]", while a lone "[" or a trailing backslash gives a malformed
  // pattern.
  static const char* patternPieces[] = {"a", "b", "-",   "*",   "?",  "[ab]", "[!a]", "[^b]",  "[a-c]", "[]a]", "[!]]",
                                        "[", "]", "\\*", "\\a", "\\", "[a-]", "[-b]", "[z-a]", "**",    "[\\]]"};
  static const char labelChars[] = "ab-c*?[]\\";
  testing::Rng rng(55);
  size_t mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string pattern, label;
    const size_t pieces = rng.below(5);
    for (size_t k = 0; k < pieces; ++k) pattern += rng.pick(patternPieces);
    const size_t length = rng.below(7);
    // sizeof counts the terminating NUL, so subtracting 1 leaves the nine listed characters to
    // draw from.
    for (size_t k = 0; k < length; ++k) label += labelChars[rng.below(sizeof labelChars - 1)];
    const bool expected = fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
    // The count goes up just when the two results differ. The first 20 differences are printed,
    // and later ones still reach the final total.
    if (wildcardMatch(pattern, label) != expected && ++mismatches <= 20)
      ADD_FAILURE() << "pattern '" << pattern << "' label '" << label << "': fnmatch says " << expected;
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace hlasivo::url
