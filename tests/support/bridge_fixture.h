// An application on the in-memory backend with the bridge assembled and a stub family
// standing in for the app family, driven as a page would drive it.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "bridge/commands/assemble.h"
#include "bridge/bridge.h"
#include "ground/protocol.h"
#include "hlasivo/build_settings.h"
#include "core/application.h"
#include "core/startup_config.h"
#include "host/memory/memory_shell.h"
#include "tests/support/origins.h"

namespace hlasivo::testing_support {

// Answers granted app-family keys so that dispatch can be exercised end to end:
//   name       → the call's body back
//   version    → JSON object text of body.size bytes
//   identifier → raw bytes: body.size bytes, or the raw body itself
//   bundle_type → a failure
//   supports_multiple_windows → answered from a worker of the run-time
//   remove_listener → runs on the workers (its call read there), echoes the body
class StubFamily final : public CommandFamily {
 public:
  explicit StubFamily(Bridge& bridge) : bridge_(bridge) {}
  bool handle(std::string_view command, PageCall& call) override {
    answeredOnMain = false;
    if (command == "name") {
      if (auto* raw = std::get_if<RawBody>(&call.request.body))
        call.resolver->resolveRaw(raw->bytes);
      else
        call.resolver->resolve(std::get<Json>(call.request.body));
      return true;
    }
    if (command == "version") {
      size_t size = std::get<Json>(call.request.body).value("size", 2);
      call.resolver->resolveJsonText(jsonOfSize(size));
      return true;
    }
    if (command == "identifier") {
      if (auto* raw = std::get_if<RawBody>(&call.request.body)) {
        call.resolver->resolveRaw(raw->bytes);
      } else {
        size_t size = std::get<Json>(call.request.body).value("size", 0);
        call.resolver->resolveRaw(std::string(size, '\x07'));
      }
      return true;
    }
    if (command == "remove_listener") {
      handledOnWorker = !bridge_.app().shell().onMainThread();
      call.resolver->resolve(std::get<Json>(call.request.body));
      return true;
    }
    if (command == "bundle_type") {
      call.resolver->reject("stub failure");
      return true;
    }
    if (command == "supports_multiple_windows") {
      auto resolver = call.resolver;
      bridge_.runtime().spawn([this, resolver] {
        workerThread = std::this_thread::get_id();
        resolver->resolve(true);
      });
      return true;
    }
    return false;
  }

  // A JSON object text of exactly `size` bytes (size ≥ 8).
  static std::string jsonOfSize(size_t size) {
    std::string text = "{\"a\":\"\"}";
    if (size > text.size()) text.insert(6, std::string(size - text.size(), 'x'));
    return text;
  }

  bool runsOnWorkers(std::string_view command) const override { return command == "remove_listener"; }

  std::thread::id workerThread;
  std::atomic<bool> handledOnWorker{false};
  bool answeredOnMain = false;

 private:
  Bridge& bridge_;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = buildProgramConfig(shell);
    app = std::make_unique<Application>(
        std::move(config), shell,
        [this](PageCall& call) {
          if (call.request.command != "close_window") return false;
          programCalls.push_back(call.request.command);
          call.resolver->resolve(nullptr);
          return true;
        },
        nullptr);
    bridge = std::move(assembleShell(*app)).value();
    stub = std::make_shared<StubFamily>(*bridge);
    bridge->addFamily("app", stub);
    shell.start(*app);
    window = shell.window("main");
    view = window->memoryWebview();
    key = extractKey(view->setup().initScripts);
  }

  static std::string extractKey(const std::vector<std::string>& scripts) {
    std::smatch m;
    static const std::regex pattern("const invokeKey = \"([^\"]{20})\";");
    for (const auto& s : scripts)
      if (std::regex_search(s, m, pattern)) return m[1];
    return {};
  }

  HttpRequest request(const std::string& command, std::string body, const std::string& origin = serviceOrigin(),
                      const std::string& contentType = "application/json") {
    HttpRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + command;
    r.headers = {{"Content-Type", contentType},
                 {protocol::invokeKeyHeader, key},
                 {"Origin", origin},
                 {protocol::callbackHeader, "11"},
                 {protocol::errorHeader, "12"}};
    r.body = std::move(body);
    return r;
  }

  HttpResponse send(HttpRequest r) {
    auto pending = view->request(protocol::ipcScheme, std::move(r));
    EXPECT_TRUE(shell.pumpUntil([&] { return pending->answered(); }));
    std::lock_guard lock(pending->mutex);
    return pending->response.value_or(HttpResponse{0, {}, "<no answer>"});
  }

  // Posts a message-transport text from a document at `url`.
  void message(const Json& m, const std::string& url) { view->postMessage(m.dump(), url); }

  Json envelope(const std::string& command, Json payload, bool blocked = false) {
    return Json{{"cmd", command},
                {"callback", 11},
                {"error", 12},
                {"payload", std::move(payload)},
                {"options", {{"headers", Json::object()}, {"customProtocolIpcBlocked", blocked}}},
                {protocol::invokeKeyField, key}};
  }

  memory::MemoryShell shell;
  std::unique_ptr<Application> app;
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<StubFamily> stub;
  memory::MemoryWindow* window = nullptr;
  memory::MemoryWebview* view = nullptr;
  std::string key;
  std::vector<std::string> programCalls;
};

inline std::optional<std::string> header(const HttpResponse& r, std::string_view name) {
  auto v = findHeader(r.headers, name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

}  // namespace hlasivo::testing_support
