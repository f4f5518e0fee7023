// The program assembled once on the in-memory backend, with its real bridge, command
// families and access table, for the fuzz targets to drive as a page would.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "core/application.h"
#include "host/memory/memory_shell.h"

namespace hlasivo::fuzzing {

class Harness {
 public:
  // The one instance.
  static Harness& get();
  // A program of its own, for a target that assembles one per input so that nothing an input
  // made outlives it.
  static std::unique_ptr<Harness> make();

  memory::MemoryShell& shell() { return *shell_; }
  Application& app() { return *app_; }
  Bridge& bridge() { return *bridge_; }
  memory::MemoryWebview& view();
  const std::string& key() const { return key_; }
  // The service page's address ("https://{host}/app") and its origin.
  std::string serviceAddress() const;
  std::string serviceOrigin() const;
  // Every command key the access table grants, in order.
  const std::vector<std::string>& grantedKeys() const { return granted_; }

  // Runs what the input left queued until every call made through invoke is answered (or a
  // few seconds pass), and forgets the scripts it evaluated.
  void settle();

  // What settle() saw evaluated in the main web view before forgetting it, since the program
  // was assembled.
  struct Evaluated {
    size_t scripts = 0;
    size_t bytes = 0;
  };
  const Evaluated& evaluated() const { return evaluated_; }

  struct Answer {
    std::atomic<bool> done{false};
    InvokeResponse response;
  };
  // One call through common handling, as if decoded from a transport.
  std::shared_ptr<Answer> invoke(std::string command, Json body, std::string origin, HeaderList headers = {});

 private:
  Harness();
  std::unique_ptr<memory::MemoryShell> shell_;
  std::unique_ptr<Application> app_;
  std::shared_ptr<Bridge> bridge_;
  std::string key_;
  std::vector<std::string> granted_;
  std::vector<std::shared_ptr<Answer>> pending_;
  Evaluated evaluated_;
};

// Splits the input at its first `count - 1` newlines; missing parts are empty.
std::vector<std::string_view> splitLines(std::string_view input, size_t count);

// Replaces every "{key}" with the run's invoke key, so that inputs can reach past the key check.
std::string withKey(std::string_view text, const std::string& key);

}  // namespace hlasivo::fuzzing
