// The URL Pattern compiler and matcher. Input: the pattern's constructor string on the first
// line, the address to match on the second. exec and match must agree.
#include "fuzz/harness.h"
#include "url/url.h"
#include "url/url_pattern.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzing::splitLines(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  auto address = url::Url::parse(parts[1]);
  for (auto pattern : {url::UrlPattern::compile(parts[0]), url::compileAccessPattern(parts[0])}) {
    if (!pattern || !address) continue;
    bool matched = pattern->match(*address);
    auto result = pattern->exec(*address);
    if (matched != result.has_value()) __builtin_trap();
  }
  return 0;
}
