// The logging facility. The program installs no logger, so messages go nowhere unless a
// sink is installed (tests install one to see what would be logged).
#pragma once

#include <functional>
#include <string>

namespace hlasivo::log {

enum class Level { Warning, Error };
using Sink = std::function<void(Level, const std::string&)>;

void setSink(Sink sink);  // an empty sink removes it
void warning(const std::string& message);

}  // namespace hlasivo::log
