/*
 * Assembles the program on the in-memory shell and lets a fuzz target call it as its page would.
 * The constructor builds shell, configuration, application and bridge in that order, starts the
 * shell, then picks the invoke key out of the main view's init scripts. invoke() attaches that key
 * to each call and queues an answer record; settle() pumps the shell until the queued answers are
 * done, then tallies and clears the evaluated scripts.
 */
#include "fuzz/harness.h"

#include <cstdlib>
#include <regex>

#include "bridge/commands/assemble.h"
#include "core/startup_config.h"
#include "hlasivo/build_settings.h"
#include "src/lib/window_commands.h"

namespace hlasivo::fuzzing {

Harness& Harness::get() {
  static std::unique_ptr<Harness> instance;
  static size_t uses = 0;
  // Made afresh when an input closed the main web view, and now and then so that what the
  // inputs create (menus, trays, listeners) does not pile up over a long run.
  if (!instance || !instance->app_->webview("main") || ++uses % 20000 == 0) {
    // The old program is destroyed before the new one is built; reset(new Harness()) alone would
    // have both alive at once.
    instance.reset();
    instance.reset(new Harness());
  }
  return *instance;
}

std::unique_ptr<Harness> Harness::make() { return std::unique_ptr<Harness>(new Harness()); }

Harness::Harness() {
  shell_ = std::make_unique<memory::MemoryShell>();
  auto config = buildProgramConfig(*shell_);
  for (const auto& [key, entries] : config.accessTable.allowed) granted_.push_back(key);
  app_ = std::make_unique<Application>(std::move(config), *shell_, handlePageCommand, nullptr);
  auto bridge = assembleShell(*app_);
  if (!bridge) std::abort();
  bridge_ = std::move(*bridge);
  shell_->start(*app_);
  static const std::regex pattern("const invokeKey = \"([^\"]{20})\";");
  for (const auto& s : view().setup().initScripts) {
    std::smatch m;
    if (std::regex_search(s, m, pattern)) key_ = m[1];
  }
  // Without the key, invoke() would send calls with an empty invokeKey, so the run stops here.
  if (key_.size() != 20) std::abort();
}

memory::MemoryWebview& Harness::view() { return *shell_->window("main")->memoryWebview(); }

std::string Harness::serviceOrigin() const { return std::string("https://") + build::serviceHost; }
std::string Harness::serviceAddress() const { return serviceOrigin() + "/app"; }

void Harness::settle() {
  shell_->pump();
  if (!pending_.empty()) {
    (void)shell_->pumpUntil(
        [&] {
          for (const auto& answer : pending_)
            if (!answer->done) return false;
          return true;
        },
        std::chrono::seconds(5));
    // Calls unanswered after five seconds are dropped here; each callback shares ownership of its
    // Answer, so a late reply still writes to a live object.
    pending_.clear();
  }
  for (auto* webview : {app_->webview("main")}) {
    if (!webview) continue;
    auto* view = static_cast<memory::MemoryWebview*>(webview);
    for (const auto& script : view->scripts()) {
      ++evaluated_.scripts;
      evaluated_.bytes += script.size();
    }
    view->clearScripts();
  }
}

std::shared_ptr<Harness::Answer> Harness::invoke(std::string command, Json body, std::string origin,
                                                 HeaderList headers) {
  InvokeRequest request;
  request.command = std::move(command);
  request.callback = 1;
  request.error = 2;
  request.origin = std::move(origin);
  request.body = std::move(body);
  request.headers = std::move(headers);
  request.invokeKey = key_;
  auto answer = std::make_shared<Answer>();
  pending_.push_back(answer);
  bridge_->handleInvoke("main", std::move(request), [answer](InvokeResponse response) {
    // The response is stored before done is set, so whoever sees done as true reads a complete
    // response.
    answer->response = std::move(response);
    answer->done = true;
  });
  return answer;
}

std::vector<std::string_view> splitLines(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  // With count 2, "a\nb\nc" gives "a" and "b\nc": the last part keeps its newlines.
  while (parts.size() + 1 < count) {
    auto newline = input.find('\n');
    if (newline == std::string_view::npos) break;
    parts.push_back(input.substr(0, newline));
    input.remove_prefix(newline + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

std::string withKey(std::string_view text, const std::string& key) {
  std::string out;
  out.reserve(text.size() + 32);
  for (size_t i = 0; i < text.size();) {
    // compare() stops at the end of the text, so a trailing "{key" is copied as it stands.
    if (text.compare(i, 5, "{key}") == 0) {
      out += key;
      i += 5;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace hlasivo::fuzzing
