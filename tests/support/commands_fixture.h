// The program assembled on the in-memory backend with its real command families and page
// commands, called as a page calls them: custom-protocol requests that carry the run's
// invoke key and the page's Origin.
#pragma once

#include <gtest/gtest.h>

#include <regex>

#include "bridge/commands/assemble.h"
#include "bridge/bridge.h"
#include "ground/protocol.h"
#include "hlasivo/build_settings.h"
#include "core/application.h"
#include "core/startup_config.h"
#include "host/memory/memory_shell.h"
#include "tests/support/origins.h"
#include "src/lib/tray.h"
#include "src/lib/window_commands.h"

namespace hlasivo::testing_support {

// What a page receives for one call.
struct Answer {
  bool ok = false;
  Json value;       // the JSON result, or the failure (a message arrives as a JSON string)
  std::string raw;  // the bytes of a raw result
  bool isRaw = false;
  std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : std::string(); }
};

inline std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class CommandsTest : public ::testing::Test {
 protected:
  // A window like `main` at (40, 30), with its own web view of the service's page.
  static WindowConfig& addWindow(ProgramConfig& config, const std::string& label) {
    WindowConfig w = config.windows.front();
    w.label = label;
    w.center = false;
    w.x = 40;
    w.y = 30;
    config.windows.push_back(w);
    return config.windows.back();
  }

  // Builds the program on a fresh in-memory shell; `edit` may change the record first.
  void start(memory::MemoryShell::Options options = {}, std::function<void(ProgramConfig&)> edit = nullptr,
             SetupHook setup = nullptr) {
    if (app) {
      bridge.reset();
      app.reset();
    }
    shell = std::make_unique<memory::MemoryShell>(options);
    auto config = buildProgramConfig(*shell);
    if (edit) edit(config);
    app = std::make_unique<Application>(std::move(config), *shell, handlePageCommand, std::move(setup));
    bridge = std::move(assembleShell(*app)).value();
    shell->start(*app);
    for (const auto& s : shell->window("main")->memoryWebview()->setup().initScripts) {
      std::smatch m;
      static const std::regex pattern("const invokeKey = \"([^\"]{20})\";");
      if (std::regex_search(s, m, pattern)) key = m[1];
    }
    ASSERT_EQ(key.size(), 20u);
  }

  void SetUp() override { start(); }

  void TearDown() override {
    bridge.reset();
    app.reset();
  }

  memory::MemoryWindow& window(const std::string& label = "main") { return *shell->window(label); }
  memory::MemoryWebview& view(const std::string& label = "main") { return *window(label).memoryWebview(); }
  WindowState state(const std::string& label = "main") { return *window(label).state(); }

  // Sends one call through the custom protocol without running the event loop.
  std::shared_ptr<memory::PendingResponse> send(const std::string& command, const Json& args = Json::object(),
                                                const std::string& from = "main",
                                                const std::string& origin = serviceOrigin()) {
    HttpRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + percentEncode(command);
    r.headers = {{"Content-Type", "application/json"},
                 {protocol::invokeKeyHeader, key},
                 {"Origin", origin},
                 {protocol::callbackHeader, "11"},
                 {protocol::errorHeader, "12"}};
    r.body = args.dump();
    return view(from).request(protocol::ipcScheme, std::move(r));
  }

  // One call through the custom protocol, answered before it returns (the event loop runs
  // meanwhile).
  Answer call(const std::string& command, const Json& args = Json::object(), const std::string& from = "main",
              const std::string& origin = serviceOrigin()) {
    auto pending = send(command, args, from, origin);
    EXPECT_TRUE(shell->pumpUntil([&] { return pending->answered(); })) << command;
    Answer answer;
    std::lock_guard lock(pending->mutex);
    if (!pending->response) return answer;
    const auto& response = *pending->response;
    auto kind = findHeader(response.headers, protocol::responseKindHeader);
    auto type = findHeader(response.headers, "Content-Type");
    answer.ok = kind && *kind == "ok";
    if (type && *type == "application/octet-stream") {
      answer.isRaw = true;
      answer.raw = response.body;
    } else if (type && *type == "application/json") {
      answer.value = Json::parse(response.body);
    } else {
      answer.value = response.body;  // a transport failure, as plain text
    }
    return answer;
  }

  // A program command from a page of the shell's own origin.
  Answer callLocal(const std::string& command, const Json& args = Json::object(), const std::string& from = "main") {
    return call(command, args, from, kLocalOrigin);
  }

  // The value a page callback received through a channel script, in order: the text
  // between "runCallback({id}, " and the script's closing parenthesis.
  std::vector<std::string> channelMessages(uint32_t callback, const std::string& webview = "main") {
    std::vector<std::string> out;
    std::string prefix = bridge->bridgeExpression() + ".runCallback(" + std::to_string(callback) + ", ";
    for (const auto& s : view(webview).scripts())
      if (s.rfind(prefix, 0) == 0 && s.back() == ')')
        out.push_back(s.substr(prefix.size(), s.size() - prefix.size() - 1));
    return out;
  }

  std::unique_ptr<memory::MemoryShell> shell;
  std::unique_ptr<Application> app;
  std::shared_ptr<Bridge> bridge;
  std::string key;
};

}  // namespace hlasivo::testing_support
