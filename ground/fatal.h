// Orderly fatal stops: one message on the standard error stream with the source position,
// then the process ends with status 101.
#pragma once

#include <string>

namespace hlasivo {

inline constexpr int kFatalExitStatus = 101;

// The caller's file and line. Its own small record rather than std::source_location, which
// the clang of the fuzz builds cannot provide with this standard library.
struct SourcePosition {
  const char* file;
  unsigned line;
  static constexpr SourcePosition current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

[[noreturn]] void fatalStop(const std::string& message, SourcePosition where = SourcePosition::current());

}  // namespace hlasivo
