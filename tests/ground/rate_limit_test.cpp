#include "ground/rate_limit.h"

#include <gtest/gtest.h>

namespace hlasivo {
namespace {

using std::chrono::seconds;

// Three within a minute: a fourth is refused, and allowed again once the first is a minute old.
TEST(RateLimit, AllowsCountWithinTheWindow) {
  RateLimit limit(3, seconds(60));
  const auto t0 = RateLimit::Clock::time_point{};
  struct Step {
    int at;
    bool allowed;
  } steps[] = {{0, true}, {10, true}, {20, true}, {30, false}, {60, false}, {61, true}, {62, false}, {140, true}};
  for (const auto& s : steps) EXPECT_EQ(limit.allow(t0 + seconds(s.at)), s.allowed) << "at " << s.at << " s";
}

}  // namespace
}  // namespace hlasivo
