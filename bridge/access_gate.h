// The bridge's view of the access table: whether a page call may run.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/access_table.h"

namespace hlasivo {

class Application;

// The access decisions of one application's page calls: the refusal text for a call the
// access table does not let through, or nothing. A page sends the same origin with every
// call: the gate keeps the last origin text it saw, parsed and classified once, with the
// decisions made for it. The access table and the backend's local address style never change
// while the application runs, so a kept decision stays true. Safe to use from any thread.
class AccessGate {
 public:
  explicit AccessGate(Application& app);

  // Whether the text parses as an absolute URL.
  bool parses(std::string_view originUrl);
  // Whether the access table grants the page at this address any command at all (the
  // channel fetch, which needs no grant, aside). False when it does not parse.
  bool grantsAnything(std::string_view originUrl);
  std::optional<std::string> refusal(std::string_view command, std::string_view window, std::string_view webview,
                                     std::string_view originUrl);

 private:
  // Makes the kept origin `originUrl`; false when it does not parse.
  bool keep(std::string_view originUrl);

  const Application& app_;
  const access::LocalContent local_;
  std::mutex mutex_;
  std::string originText_;
  bool originKept_ = false;
  std::optional<access::CallOrigin> origin_;  // empty when the kept text does not parse
  std::optional<bool> grantsAnything_;        // for the kept origin, once asked
  // "{window}\0{webview}\0{command}" → refusal (or none); bounded.
  std::unordered_map<std::string, std::optional<std::string>> decisions_;
};

}  // namespace hlasivo
