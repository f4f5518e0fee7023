// Runs tests/oracle/oracle.js (Node's URL, TextDecoder and RegExp, and urlpattern-polyfill)
// on one batch of inputs and returns its answers. Missing Node or a missing package is a
// failure with instructions, never a skip: CI installs both through scripts/install-deps.sh.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace hlasivo::testing {

// Throws std::runtime_error when Node or the oracle packages are missing or the run fails.
nlohmann::json askOracle(const std::string& kind, const nlohmann::json& inputs);

// A small deterministic generator (splitmix64), identical on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

}  // namespace hlasivo::testing
