// The program's own messages, all through here. An error is written at once to the standard
// error stream as "hlasivo: {message}", and given to the sink as well when one is installed.
// A warning goes to the sink alone: the program installs none, so warnings go nowhere unless
// a sink is installed (tests install one to see what would be logged). Callable from any
// thread.
#pragma once

#include <functional>
#include <string>

namespace hlasivo::log {

enum class Level { Warning, Error };
using Sink = std::function<void(Level, const std::string&)>;

void setSink(Sink sink);  // an empty sink removes it
void warning(const std::string& message);
void error(const std::string& message);

}  // namespace hlasivo::log
