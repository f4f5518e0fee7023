/*
 * Decides whether a page may call a command. buildAccessTable runs first and spreads the program's
 * capability over two maps, allowed and denied, keyed by command. For a call, the page's address
 * is classified as local or remote, then checkCall splits the command key into a route, decides
 * whether the table applies at all and, if so, has resolveAccess look for matching entries. The
 * table is only read after it is built; failures come back as results with a message, not as
 * exceptions.
 */
#include "config/access_table.h"

#include <algorithm>

#include "ground/protocol.h"
#include "config/permissions.h"
#include "url/wildcard.h"

namespace hlasivo::access {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The command key a permission of `familyKey` gives to `command`.
std::string commandKey(std::string_view familyKey, std::string_view command) {
  // Core families lose their prefix, so "core:window" with "close" gives "plugin:window|close",
  // while "fs" with "read" gives "plugin:fs|read". Calls are looked up by this exact text, so a
  // change here must fit routeOf and the keys that pages send.
  constexpr std::string_view kCore = "core:";
  if (familyKey.substr(0, kCore.size()) == kCore) familyKey.remove_prefix(kCore.size());
  return std::string(kPluginPrefix) + std::string(familyKey) + "|" + std::string(command);
}

bool anyWildcardMatches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return url::wildcardMatch(p, label); });
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Local and remote entries never stand in for each other: a remote pattern that happens to cover
// the local address still grants a local page nothing. The address is dereferenced only once the
// origin is known not to be local.
bool AccessEntry::matchesOrigin(const CallOrigin& origin) const {
  if (local) return origin.isLocal();
  return !origin.isLocal() && remotePattern && remotePattern->match(*origin.address);
}

// One match in either list is enough, so a window pattern covers every web view in that window
// whatever its label. Two empty lists match nothing.
bool AccessEntry::matchesLabels(std::string_view windowLabel, std::string_view webviewLabel) const {
  return anyWildcardMatches(webviews, webviewLabel) || anyWildcardMatches(windows, windowLabel);
}

Result<AccessTable> buildAccessTable(std::string_view serviceHost) {
  // The refused characters are URL delimiters, pattern syntax and the space. "example.com:8443"
  // passes; "*.example.com" and "example.com/a" do not.
  if (serviceHost.empty() || serviceHost.find_first_of("/?#@\\*{}()+ ") != std::string_view::npos)
    return makeError("service host '" + std::string(serviceHost) + "' is not a host name with an optional port");
  const Capability capability = programCapability(serviceHost);

  std::vector<AccessEntry> origins;  // one entry per origin context: local first, then each remote pattern
  if (capability.local) origins.push_back({capability.windows, capability.webviews, true, "", nullptr});
  for (const auto& text : capability.remoteUrls) {
    auto pattern = url::compileAccessPattern(text);
    if (!pattern) return makeError("address pattern '" + text + "': " + pattern.error().message);
    // The compiled pattern is shared because the entries are copied into the list of every command
    // below.
    origins.push_back({capability.windows, capability.webviews, false, text,
                       std::make_shared<const url::UrlPattern>(std::move(*pattern))});
  }

  auto permissions = expandPermissions(capability.permissions);
  if (!permissions) return permissions.error();
  AccessTable table;
  for (const auto& [family, permission] : *permissions) {
    for (const auto& command : permission->allow) {
      // Appends instead of assigning: several permissions may name the same command, and each adds
      // its own entries, so a list can hold equal ones.
      auto& list = table.allowed[commandKey(family->key, command)];
      list.insert(list.end(), origins.begin(), origins.end());
    }
    for (const auto& command : permission->deny) {
      auto& list = table.denied[commandKey(family->key, command)];
      list.insert(list.end(), origins.begin(), origins.end());
    }
  }
  return table;
}

std::optional<std::vector<AccessEntry>> resolveAccess(const AccessTable& table, std::string_view key,
                                                      std::string_view windowLabel, std::string_view webviewLabel,
                                                      const CallOrigin& origin) {
  // A deny that matches the origin beats every grant.
  if (auto denied = table.denied.find(key); denied != table.denied.end()) {
    // Labels are not looked at here, unlike for grants: a deny holds for every window and web view
    // of a matching origin.
    for (const auto& entry : denied->second)
      if (entry.matchesOrigin(origin)) return std::nullopt;
  }
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<AccessEntry> matching;
  for (const auto& entry : allowed->second)
    if (entry.matchesOrigin(origin) && entry.matchesLabels(windowLabel, webviewLabel)) matching.push_back(entry);
  // Refusal is told by the empty optional alone, so a returned list always has at least one entry.
  if (matching.empty()) return std::nullopt;
  return matching;
}

LocalContent LocalContent::schemeSubdomain() {
  return {Style::SchemeSubdomain, protocol::assetScheme, {protocol::ipcScheme, protocol::assetScheme}};
}

LocalContent LocalContent::customScheme() {
  return {Style::CustomScheme, protocol::assetScheme, {protocol::ipcScheme, protocol::assetScheme}};
}

std::string LocalContent::address() const {
  if (style == Style::SchemeSubdomain) return "http://" + scheme + ".localhost";
  return scheme + "://localhost";
}

bool isLocalAddress(const url::Url& pageAddress, const LocalContent& local) {
  if (pageAddress.hasCredentials() || !pageAddress.port().empty()) return false;
  const std::string host = pageAddress.hostname();
  if (local.style == LocalContent::Style::CustomScheme)
    return pageAddress.scheme() == local.scheme && host == "localhost";
  if (pageAddress.scheme() != "http") return false;
  constexpr std::string_view kLocalhost = ".localhost";
  if (!endsWith(host, kLocalhost)) return false;
  // "app.localhost" leaves "app", which must equal a registered scheme in full: "x.app.localhost"
  // leaves "x.app" and does not match "app". Plain "localhost" already failed the suffix check,
  // which includes the dot.
  const std::string_view name = std::string_view(host).substr(0, host.size() - kLocalhost.size());
  return std::find(local.registeredSchemes.begin(), local.registeredSchemes.end(), name) !=
         local.registeredSchemes.end();
}

CallOrigin classifyOrigin(const url::Url& pageAddress, const LocalContent& local) {
  return isLocalAddress(pageAddress, local) ? CallOrigin::local() : CallOrigin::remote(pageAddress);
}

// "plugin:fs|read" becomes family "fs" and command "read"; text after a second bar is dropped from
// the route, and without a bar the command is empty. A key without the prefix is the program's own
// and is kept whole.
CommandRoute routeOf(std::string_view key) {
  if (key.substr(0, kPluginPrefix.size()) != kPluginPrefix) return {CommandRoute::Kind::Program, "", std::string(key)};
  std::string_view rest = key.substr(kPluginPrefix.size());
  const size_t bar = rest.find('|');
  CommandRoute route{CommandRoute::Kind::Family, std::string(rest.substr(0, bar)), ""};
  if (bar != std::string_view::npos) {
    const std::string_view after = rest.substr(bar + 1);
    route.command = std::string(after.substr(0, after.find('|')));
  }
  return route;
}

Result<CallPermit> checkCall(const AccessTable& table, const PageCall& call) {
  CallPermit permit;
  permit.route = routeOf(call.command);
  if (call.command == protocol::channelFetchCommand) return permit;
  const bool familyCommand = permit.route.kind == CommandRoute::Kind::Family;
  // The program's own commands are free to local pages until the table declares them; from a
  // remote page they need an entry even then. Family commands need one from everywhere. A permit
  // given without a lookup has no entries.
  const bool checked = familyCommand || !call.origin.isLocal() || table.ownCommandsDeclared;
  if (!checked) return permit;
  // The lookup uses the full key, not the route, so a key with a second bar finds no entry of the
  // shorter one.
  auto entries = resolveAccess(table, call.command, call.windowLabel, call.webviewLabel, call.origin);
  if (!entries) return makeError(notAllowedMessage(call.command));
  permit.entries = std::move(*entries);
  return permit;
}

std::string notAllowedMessage(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

std::string pluginNotFoundMessage(std::string_view family) { return "plugin " + std::string(family) + " not found"; }

std::string commandNotFoundMessage(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace hlasivo::access
