// The program's core as the Windows client runs it (application, bridge, command families, the
// program's page commands and tray), on the in-memory backend named as Windows, driven over
// line-delimited JSON so that a real engine outside can play the web view:
//
//   hlasivo_page_host [--resize-prefix TEXT]
//
// Out, one JSON object a line:
//   {"op":"init","scripts":[…],"schemes":[…],"url":…,"serviceHost":…,"bridge":…}   at start
//   {"op":"response","id":N,"status":…,"headers":[[name,value]…],"body":base64}  or
//   {"op":"response","id":N,"failed":true}      the request's responder was dropped unanswered
//   {"op":"evaluate","script":…,"document":N,"url":…}  a script the core evaluates in the view
//   {"op":"resize","edge":…}                    the resize bands' message, taken before the core
//   {"op":"ignored","reason":…}                 a resize message the backend would not act on
// In:
//   {"op":"request","id":N,"url":…,"method":…,"headers":[[name,value]…],"body":base64}
//   {"op":"message","text":…,"source":…}        a posted message and the posting document's address
//   {"op":"navigate","url":…}                   a new top-level document (the engine's ContentLoading)
//   {"op":"choose","entry":N}                   the user picks entry N of the last popup menu shown
//   {"op":"quit"}
// A request to an address that is not one of the view's `http://{scheme}.localhost` is answered
// {"op":"response","id":N,"notOurs":true}: the engine goes on with it as usual.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/commands/assemble.h"
#include "bridge/bridge.h"
#include "core/application.h"
#include "core/startup_config.h"
#include "ground/local_address.h"
#include "hlasivo/build_settings.h"
#include "host/memory/memory_shell.h"
#include "src/lib/tray.h"
#include "src/lib/window_commands.h"

namespace hlasivo {
namespace {

using Json = nlohmann::json;

// The in-memory backend as the Windows client's shell presents itself to the core: its system
// name and the host-suffix addresses of the local schemes; everything else is the model's.
class WindowsNamedShell final : public Shell {
 public:
  int run(ShellEvents& events) override { return inner.run(events); }
  void post(std::function<void()> task) override { inner.post(std::move(task)); }
  bool onMainThread() const override { return inner.onMainThread(); }
  void requestExit(int code) override { inner.requestExit(code); }
  Result<NativeWindow*> createWindow(const WindowConfig& config, const std::optional<RgbaImage>& icon,
                                     const WebviewSetup& setup) override {
    return inner.createWindow(config, icon, setup);
  }
  void destroyWindow(const std::string& label) override { inner.destroyWindow(label); }
  Result<std::unique_ptr<NativeTray>> createTray(const TrayDescription& description) override {
    return inner.createTray(description);
  }
  std::vector<Monitor> monitors() const override { return inner.monitors(); }
  std::optional<Monitor> primaryMonitor() const override { return inner.primaryMonitor(); }
  PhysicalPosition cursorPosition() const override { return inner.cursorPosition(); }
  std::pair<int, int> systemIconSize() const override { return inner.systemIconSize(); }
  Result<RgbaImage> loadIconResource(int id, int width, int height) const override {
    return inner.loadIconResource(id, width, height);
  }
  std::optional<std::string> knownFolder(FolderKind kind) const override { return inner.knownFolder(kind); }
  const OsServices& os() const override { return inner.os(); }
  ProtocolStyle protocolStyle() const override { return ProtocolStyle::HostSuffix; }
  const char* osName() const override { return "windows"; }

  memory::MemoryShell inner;
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string fromBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* at = c ? std::char_traits<char>::find(kAlphabet, 64, c) : nullptr;
    if (!at) continue;  // padding and anything else
    bits = (bits << 6) | uint32_t(at - kAlphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

void emit(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

struct Host {
  WindowsNamedShell shell;
  std::unique_ptr<Application> app;
  memory::MemoryWebview* view = nullptr;
  std::string resizePrefix;
  std::map<int64_t, std::shared_ptr<memory::PendingResponse>> pending;
  std::atomic<bool> quit{false};

  void request(const Json& in) {
    const int64_t id = in.value("id", int64_t(0));
    std::string rest;
    const std::string scheme = schemeOfLocalAddress(in.value("url", std::string()), rest);
    bool ours = false;
    for (const auto& s : view->setup().schemes) ours |= !scheme.empty() && s == scheme;
    if (!ours) {
      emit({{"op", "response"}, {"id", id}, {"notOurs", true}});
      return;
    }
    HttpRequest r;
    r.method = in.value("method", std::string("GET"));
    r.url = scheme + "://localhost" + rest;  // the scheme's own form, as the backend hands it on
    for (const auto& h : in.value("headers", Json::array())) r.headers.emplace_back(h.at(0), h.at(1));
    r.body = fromBase64(in.value("body", std::string()));
    pending[id] = view->request(scheme, std::move(r));
  }

  void message(const Json& in) {
    std::string text = in.value("text", std::string());
    std::string source = in.value("source", std::string());
    if (!resizePrefix.empty() && text.starts_with(resizePrefix)) {
      // As the Windows backend takes it: the bands' own, never the core's, and only from the
      // document the view shows.
      if (source == view->url())
        emit({{"op", "resize"}, {"edge", text.substr(resizePrefix.size())}});
      else
        emit({{"op", "ignored"}, {"reason", "a resize message from " + source}});
      return;
    }
    view->postMessage(std::move(text), std::move(source));
  }

  void choose(size_t entry) {
    const auto& popups = shell.inner.window("main")->popups();
    if (popups.empty() || entry >= popups.back().entries.size()) {
      emit({{"op", "ignored"}, {"reason", "no popup menu entry " + std::to_string(entry)}});
      return;
    }
    shell.inner.chooseMenuItem(popups.back().entries[entry].id);
  }

  void handle(const std::string& line) {
    Json in = Json::parse(line, nullptr, false);
    if (!in.is_object()) return;
    const std::string op = in.value("op", std::string());
    if (op == "request") request(in);
    if (op == "message") message(in);
    if (op == "navigate") view->navigate(in.value("url", std::string()));
    if (op == "choose") choose(in.value("entry", size_t(0)));
    if (op == "quit") quit = true;
  }

  // Reports what became of the view since the last look: answered or failed requests, and the
  // scripts the core evaluated. True when there was anything.
  bool report() {
    bool any = false;
    for (auto it = pending.begin(); it != pending.end();) {
      auto& slot = *it->second;
      std::unique_lock lock(slot.mutex);
      if (slot.response) {
        Json headers = Json::array();
        for (const auto& [name, value] : slot.response->headers) headers.push_back({name, value});
        emit({{"op", "response"},
              {"id", it->first},
              {"status", slot.response->status},
              {"headers", headers},
              {"body", toBase64(slot.response->body)}});
      } else if (slot.failed) {
        emit({{"op", "response"}, {"id", it->first}, {"failed", true}});
      } else {
        ++it;
        continue;
      }
      lock.unlock();
      it = pending.erase(it);
      any = true;
    }
    if (!view->scripts().empty()) {
      const uint64_t document = app->document(view->label());
      for (const auto& script : view->scripts())
        emit({{"op", "evaluate"}, {"script", script}, {"document", document}, {"url", view->url()}});
      view->clearScripts();
      any = true;
    }
    return any;
  }

  int run() {
    app = std::make_unique<Application>(buildProgramConfig(shell), shell, handlePageCommand, setUpTray);
    auto bridge = assembleShell(*app);
    if (!bridge) {
      std::fprintf(stderr, "page host: %s\n", bridge.error().message.c_str());
      return 1;
    }
    shell.inner.start(*app);
    auto* window = shell.inner.window("main");
    if (!window || !window->memoryWebview()) {
      std::fprintf(stderr, "page host: the main window has no web view\n");
      return 1;
    }
    view = window->memoryWebview();
    shell.inner.pump();
    emit({{"op", "init"},
          {"scripts", view->setup().initScripts},
          {"schemes", view->setup().schemes},
          {"url", view->url()},
          {"serviceHost", build::serviceHost},
          {"bridge", build::bridgeObject}});
    report();

    // Lines are read on a thread of their own and handled on the main thread, in order.
    std::thread reader([this] {
      std::string line;
      while (!quit && std::getline(std::cin, line)) shell.post([this, line] { handle(line); });
      shell.post([this] { quit = true; });
    });
    while (!quit) {
      shell.inner.pumpUntil([&] { return quit.load() || report(); }, std::chrono::milliseconds(50));
    }
    report();
    reader.detach();  // it may still wait on a line that never comes
    return 0;
  }
};

}  // namespace
}  // namespace hlasivo

int main(int argc, char** argv) {
  auto host = std::make_unique<hlasivo::Host>();
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--resize-prefix") host->resizePrefix = argv[i + 1];
  const int status = host->run();
  std::fflush(stdout);
  // The reader thread may still block on its input: end here without unwinding the core under it.
  std::_Exit(status);
}
