// Orderly fatal stops: one message on the standard error stream with the source position,
// then the process ends with status 101.
#pragma once

#include <source_location>
#include <string>

namespace hlasivo {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatalStop(const std::string& message, std::source_location where = std::source_location::current());

}  // namespace hlasivo
