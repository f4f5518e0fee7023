// The access table: which command keys a page may call, from which windows and origins.
// Built once from the program's capability (config/permissions.h) and read-only after
// that; every page call passes checkCall before it is dispatched.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/result.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace hlasivo::access {

// Where a page call comes from: a page served by the shell itself, or a remote page
// with its full address.
struct CallOrigin {
  std::optional<url::Url> address;  // empty for a local page

  static CallOrigin local() { return {}; }
  static CallOrigin remote(url::Url pageAddress) { return CallOrigin{std::move(pageAddress)}; }
  bool isLocal() const { return !address.has_value(); }
};

// One grant of one command. No grant of this program carries a scope, so an entry has
// no scope field.
struct AccessEntry {
  std::vector<std::string> windows;   // wildcard patterns of window labels ("*")
  std::vector<std::string> webviews;  // wildcard patterns of web-view labels (none)
  // Origin context: local, or remote with one compiled address pattern (shared, immutable).
  bool local = true;
  std::string remotePatternText;
  std::shared_ptr<const url::UrlPattern> remotePattern;

  bool matchesOrigin(const CallOrigin& origin) const;
  bool matchesLabels(std::string_view windowLabel, std::string_view webviewLabel) const;
};

using AccessList = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct AccessTable {
  AccessList allowed;
  AccessList denied;
  // Whether the program declared permissions for its own bare-name commands (it did not).
  bool ownCommandsDeclared = false;
};

// Builds the table from the program's capability for the service host ("hlasivo.app",
// or with a port, "localhost:8443"). Fails if the host would not make a plain
// https://{host}/* address pattern.
Result<AccessTable> buildAccessTable(std::string_view serviceHost);

// The matching grants of a key for a caller, copied; nothing when refused (a matching
// deny, no grant for the key, or no grant that matches the origin and labels).
std::optional<std::vector<AccessEntry>> resolveAccess(const AccessTable& table, std::string_view key,
                                                      std::string_view windowLabel, std::string_view webviewLabel,
                                                      const CallOrigin& origin);

// How the running web-view backend serves the shell's own content, which decides what a
// local page address looks like.
struct LocalContent {
  enum class Style {
    // http://{scheme}.localhost on the default port: the Windows engine, whose request filter
    // takes exactly these addresses (any other *.localhost address goes to whatever listens
    // on this machine)
    SchemeSubdomain,
    CustomScheme,  // {scheme}://localhost: engines that serve custom schemes directly (Linux)
  };
  Style style = Style::SchemeSubdomain;
  std::string scheme;                          // the local content scheme (the asset scheme)
  std::vector<std::string> registeredSchemes;  // schemes the shell serves locally

  static LocalContent schemeSubdomain();  // with the bridge's "ipc" and the asset scheme
  static LocalContent customScheme();
  // The shell's local content address.
  std::string address() const;
};

// True when the page at `pageAddress` is served by the shell itself: exactly the scheme and
// host the shell serves, on the default port, with no user name or password. Any other port,
// scheme or credentials make a page remote, whatever its host.
bool isLocalAddress(const url::Url& pageAddress, const LocalContent& local);
CallOrigin classifyOrigin(const url::Url& pageAddress, const LocalContent& local);

// Where a call goes: a command family ("plugin:{family}|{command}"), or the program's own
// handler (a bare name).
struct CommandRoute {
  enum class Kind { Family, Program };
  Kind kind = Kind::Program;
  std::string family;   // Family: the text between "plugin:" and the first "|" (or the end)
  std::string command;  // Family: between that "|" and the next "|" (or the end); Program: the name
  bool operator==(const CommandRoute&) const = default;
};
CommandRoute routeOf(std::string_view key);

// Leave to proceed: the grants that matched (empty when the call was not checked) and
// where to send the call.
struct CallPermit {
  std::vector<AccessEntry> entries;
  CommandRoute route;
};

struct PageCall {
  std::string_view command;  // the key as the page sent it
  std::string_view windowLabel;
  std::string_view webviewLabel;
  const CallOrigin& origin;  // from classifyOrigin
};

// The access check of one call. Family keys are always checked; bare names only from
// remote pages; the channel-fetch command never. A refusal's error message is the text
// for the page: "Command {key} not allowed by ACL".
Result<CallPermit> checkCall(const AccessTable& table, const PageCall& call);

// The texts of the refusals that follow a passed check, for the dispatcher.
std::string notAllowedMessage(std::string_view key);
std::string pluginNotFoundMessage(std::string_view family);
std::string commandNotFoundMessage(std::string_view command);

}  // namespace hlasivo::access
