// Small text helpers shared by the shells.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace hlasivo {

// `text` with every `from` replaced by `to`, left to right; a replacement is never searched
// again, so `to` may contain `from`. An empty `from` leaves the text as it is.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// `text` with every placeholder __HLASIVO_{name}__ (a name of lower-case letters and
// underscores) replaced by values.at(name), left to right; an inserted value is never searched
// again. Values go in as they are: for a page script, callers pass JavaScript literals
// (JSON-encoded texts). A placeholder without a value throws std::logic_error: a script and
// its renderer disagree, which is a programming error.
std::string renderPlaceholders(std::string_view text, const std::map<std::string, std::string>& values);

}  // namespace hlasivo
