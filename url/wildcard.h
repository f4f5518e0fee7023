// Shell-style wildcard matching of window and web-view labels, as fnmatch(3) does it
// without flags: "*" matches any run of characters (the empty one too), "?" one
// character, "[...]" one character of a set ("[!...]" or "[^...]" one outside it, ranges
// "a-z", a "]" right after the opening bracket is literal), "\" makes the next character
// literal (a pattern ending in a lone "\" matches nothing). A "[" without its closing "]"
// is literal. The whole label must match.
#pragma once

#include <string_view>

namespace hlasivo::url {

bool wildcardMatch(std::string_view pattern, std::string_view label);

}  // namespace hlasivo::url
