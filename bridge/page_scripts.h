// The page-side scripts, embedded from bridge/scripts/*.js at build time, and their rendering.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace hlasivo::page_scripts {

extern const std::string_view init;       // shell-environment flag and the bridge object
extern const std::string_view encode;     // body encoding, spliced into transport
extern const std::string_view transport;  // both transports; holds the invoke key
extern const std::string_view metadata;   // window and web view labels
extern const std::string_view core;       // invoke, callback registry, event dispatcher
extern const std::string_view families;   // path constants, event internals, drag regions

// Replaces every placeholder __HLASIVO_{name}__ of `text` with values.at(name), through the
// one placeholder renderer of the shells (ground/text.h: renderPlaceholders). Values are
// inserted as they are: callers pass JavaScript literals (JSON-encoded texts).
std::string render(std::string_view text, const std::map<std::string, std::string>& values);

}  // namespace hlasivo::page_scripts
