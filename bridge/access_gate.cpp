/*
 * Answers whether a page call may run by asking the access table and remembering the outcome for
 * the latest origin text. The public methods take the mutex and go through keep first, which swaps
 * the kept origin and drops what was decided for the old one. Decisions therefore need no origin
 * in their key.
 */
#include "bridge/access_gate.h"

#include "core/application.h"

namespace hlasivo {

namespace {

// Decisions kept for one origin at most: the page's own commands are a few dozen.
constexpr size_t kMaxDecisions = 512;

access::LocalContent localContentOf(Application& app) {
  return app.shell().protocolStyle() == ProtocolStyle::Scheme ? access::LocalContent::customScheme()
                                                              : access::LocalContent::schemeSubdomain();
}

std::optional<std::string> decide(const Application& app, std::string_view command, std::string_view window,
                                  std::string_view webview, const access::CallOrigin& origin) {
  auto permit = access::checkCall(app.config().accessTable, access::PageCall{command, window, webview, origin});
  if (!permit) return permit.error().message;
  return std::nullopt;
}

}  // namespace

AccessGate::AccessGate(Application& app) : app_(app), local_(localContentOf(app)) {}

// The caller must hold mutex_. A text that does not parse is kept too, with origin_ empty, so
// repeating it returns false without parsing again; originKept_ tells the first call apart from a
// kept empty text.
bool AccessGate::keep(std::string_view originUrl) {
  if (originKept_ && originUrl == originText_) return origin_.has_value();
  originText_ = originUrl;
  originKept_ = true;
  decisions_.clear();
  origin_.reset();
  grantsAnything_.reset();
  if (auto address = url::Url::parse(originUrl)) origin_ = access::classifyOrigin(*address, local_);
  return origin_.has_value();
}

bool AccessGate::parses(std::string_view originUrl) {
  std::lock_guard lock(mutex_);
  return keep(originUrl);
}

bool AccessGate::grantsAnything(std::string_view originUrl) {
  std::lock_guard lock(mutex_);
  if (!keep(originUrl)) return false;
  // Scanned once per kept origin; keep resets the answer when the origin changes.
  if (!grantsAnything_) {
    grantsAnything_ = false;
    for (const auto& [key, entries] : app_.config().accessTable.allowed)
      for (const auto& entry : entries)
        if (entry.matchesOrigin(*origin_)) grantsAnything_ = true;
  }
  return *grantsAnything_;
}

std::optional<std::string> AccessGate::refusal(std::string_view command, std::string_view window,
                                               std::string_view webview, std::string_view originUrl) {
  std::lock_guard lock(mutex_);
  if (!keep(originUrl)) return access::notAllowedMessage(command);
  std::string key;
  key.reserve(window.size() + webview.size() + command.size() + 2);
  // The NUL separators, the 2 extra bytes reserved, keep window "a" with webview "bc" apart from
  // "ab" with "c".
  key.append(window).append(1, '\0').append(webview).append(1, '\0').append(command);
  if (auto it = decisions_.find(key); it != decisions_.end()) return it->second;
  auto decision = decide(app_, command, window, webview, *origin_);
  // At 512 entries the whole map is emptied before the insert; a dropped decision is simply made
  // again.
  if (decisions_.size() >= kMaxDecisions) decisions_.clear();
  decisions_.emplace(std::move(key), decision);
  return decision;
}

}  // namespace hlasivo
