#include "ground/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "ground/log.h"

namespace hlasivo {

void fatalStop(const std::string& message, SourcePosition where) {
  log::error(message + " (at " + where.file + ":" + std::to_string(where.line) + ")");
  std::fflush(stdout);
  // Worker threads of the engine or the task run-time may still be running: end at once.
  std::_Exit(kFatalExitStatus);
}

}  // namespace hlasivo
