// The program's bridge and command families on the in-memory backend, driven as a page drives
// them: the benchmarks' common set-up.
#pragma once

#include <memory>
#include <regex>
#include <string>

#include "bridge/commands/assemble.h"
#include "bridge/bridge.h"
#include "core/application.h"
#include "core/startup_config.h"
#include "ground/protocol.h"
#include "hlasivo/build_settings.h"
#include "host/memory/memory_shell.h"

namespace hlasivo::benchmarks {

struct PageHarness {
  PageHarness() : app(buildProgramConfig(shell), shell, nullptr, nullptr) {
    bridge = std::move(assembleShell(app)).value();
    shell.start(app);
    view = shell.window("main")->memoryWebview();
    std::smatch m;
    static const std::regex pattern("const invokeKey = \"([^\"]{20})\";");
    for (const auto& s : view->setup().initScripts)
      if (std::regex_search(s, m, pattern)) key = m[1];
  }

  static std::string serviceOrigin() { return std::string("https://") + build::serviceHost; }

  // A call over the custom protocol as a page at `origin` makes it; `command` percent-encoded
  // as it travels.
  HttpRequest request(const std::string& command, std::string body, const std::string& contentType = "application/json",
                      const std::string& origin = serviceOrigin()) const {
    HttpRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + command;
    r.headers = {{"Content-Type", contentType},
                 {protocol::invokeKeyHeader, key},
                 {"Origin", origin},
                 {protocol::callbackHeader, "1"},
                 {protocol::errorHeader, "2"}};
    r.body = std::move(body);
    return r;
  }

  memory::MemoryShell shell;
  Application app;
  std::shared_ptr<Bridge> bridge;
  memory::MemoryWebview* view = nullptr;
  std::string key;
};

}  // namespace hlasivo::benchmarks
