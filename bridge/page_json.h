// Reading JSON text that a page wrote. Parsing itself does not recurse, but copying,
// comparing and serialising a parsed value do, once per level: a value nested deeper than
// any real call needs is refused while it is parsed, before anything else touches it.
#pragma once

#include <cstddef>
#include <string_view>

#include "bridge/invoke.h"

namespace hlasivo {

// The deepest nesting of arrays and objects a page value may have. Copying, comparing and
// serialising a value this deep stays far inside a 1 MiB stack (the smallest any of our
// threads gets, Windows' default) in every build type, sanitizers included.
inline constexpr size_t kMaxPageJsonDepth = 512;

// Parses like Json::parse and fails the same way (Json::parse_error, the reader's message),
// also for a value nested deeper than kMaxPageJsonDepth.
Json parsePageJson(std::string_view text);

// Throws the failure parsePageJson gives for `text`, whose nesting goes beyond the limit.
[[noreturn]] void throwNestingTooDeep(std::string_view text);

}  // namespace hlasivo
