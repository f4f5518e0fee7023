#include "ground/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace hlasivo {

void fatalStop(const std::string& message, SourcePosition where) {
  std::fprintf(stderr, "hlasivo: %s (at %s:%u)\n", message.c_str(), where.file, where.line);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads of the engine or the task run-time may still be running: end at once.
  std::_Exit(kFatalExitStatus);
}

}  // namespace hlasivo
