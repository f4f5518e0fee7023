#include "ground/log.h"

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

}  // namespace hlasivo::log
