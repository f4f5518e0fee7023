#include "ground/log.h"

#include <cstdio>
#include <mutex>

namespace hlasivo::log {
namespace {
std::mutex mutex;
Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

void setSink(Sink s) {
  std::lock_guard lock(mutex);
  sink() = std::move(s);
}

void warning(const std::string& message) {
  std::lock_guard lock(mutex);
  if (sink()) sink()(Level::Warning, message);
}

void error(const std::string& message) {
  // Written before the sink is asked, and in one piece, so that the line is there even when
  // the process ends right after.
  const std::string line = "hlasivo: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::lock_guard lock(mutex);
  if (sink()) sink()(Level::Error, message);
}

}  // namespace hlasivo::log
