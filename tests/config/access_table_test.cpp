// The access table: its contents key by key, and the verdicts of checkCall for the calls
// that decide whether a remote page reaches the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ground/protocol.h"
#include "config/access_table.h"
#include "config/permissions.h"
#include "hlasivo/build_settings.h"

namespace hlasivo::access {
namespace {

// The granted keys, written out from the command catalogue, not from the code that
// builds the table.
std::set<std::string> grantedKeys() {
  // A set swallows a name listed twice, so the table test also checks the total: 37 + 4 + 8 + 4 +
  // 5 + 22 + 8 + 1 + 12 = 101.
  std::set<std::string> keys;
  const auto add = [&](const std::string& family, std::initializer_list<std::string> commands) {
    // Builds the key in the form a page sends it, for example "plugin:window|close".
    for (const auto& c : commands) keys.insert("plugin:" + family + "|" + c);
  };
  // These are 37 of the 79 window commands that the family test below counts. Ten of them are also
  // named one by one in the program's capability.
  add("window", {"start_dragging",
                 "minimize",
                 "maximize",
                 "unminimize",
                 "toggle_maximize",
                 "internal_toggle_maximize",
                 "close",
                 "hide",
                 "show",
                 "set_focus",
                 "is_maximized",
                 "is_minimized",
                 "is_fullscreen",
                 "is_focused",
                 "is_decorated",
                 "is_resizable",
                 "is_maximizable",
                 "is_minimizable",
                 "is_closable",
                 "is_visible",
                 "is_enabled",
                 "is_always_on_top",
                 "title",
                 "theme",
                 "inner_size",
                 "outer_size",
                 "inner_position",
                 "outer_position",
                 "scale_factor",
                 "current_monitor",
                 "primary_monitor",
                 "monitor_from_point",
                 "available_monitors",
                 "cursor_position",
                 "get_all_windows",
                 "activity_name",
                 "scene_identifier"});
  add("event", {"listen", "unlisten", "emit", "emit_to"});
  // Half as many keys as the family's 16 commands. The shell version command takes its name from
  // the build settings, so this entry follows a change made there.
  add("app", {"name", "version", "identifier", build::shellVersionCommand, "bundle_type", "supports_multiple_windows",
              "register_listener", "remove_listener"});
  // Only 4 of the family's 18 commands are granted; creating webviews, printing and clearing
  // browsing data stay out.
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("image", {"new", "rgba", "size", "from_bytes", "from_path"});
  // All 22 commands of the family are granted, so a command added to the family needs a decision
  // here and a new total below.
  add("menu", {"new",
               "append",
               "prepend",
               "insert",
               "remove",
               "remove_at",
               "items",
               "get",
               "popup",
               "create_default",
               "set_as_app_menu",
               "set_as_window_menu",
               "text",
               "set_text",
               "is_enabled",
               "set_enabled",
               "set_accelerator",
               "set_as_windows_menu_for_nsapp",
               "set_as_help_menu_for_nsapp",
               "is_checked",
               "set_checked",
               "set_icon"});
  add("path", {"resolve_directory", "resolve", "join", "normalize", "dirname", "extname", "is_absolute", "basename"});
  add("resources", {"close"});
  add("tray",
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
       "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"});
  return keys;
}

// The table is built at the first call and shared by the tests, so a test that wants to change it
// has to work on a copy.
const AccessTable& table() {
  static const AccessTable t = [] {
    auto built = buildAccessTable(build::serviceHost);
    // An exception here fails the calling test with the builder's own message. The static then
    // counts as not initialised, so the next test tries again.
    if (!built) throw std::runtime_error(built.error().message);
    return std::move(*built);
  }();
  return t;
}

const std::string kService = std::string("https://") + build::serviceHost;

// Parses and classifies an address as checkCall's callers must. Local pages are judged in the
// scheme-subdomain style unless the test passes another one.
CallOrigin originOf(const std::string& address, const LocalContent& local = LocalContent::schemeSubdomain()) {
  auto u = url::Url::parse(address);
  // A mistyped address has to stop the test; otherwise a row that expects a refusal could pass for
  // the wrong reason.
  if (!u) throw std::runtime_error("bad address in test: " + address);
  return classifyOrigin(*u, local);
}

// Puts the same label into both label fields of the call, since these tests do not tell them
// apart.
Result<CallPermit> check(const std::string& key, const CallOrigin& origin, const std::string& window = "main") {
  return checkCall(table(), PageCall{key, window, window, origin});
}

// The order of the two entries is part of what is promised: later tests take the remote entry as
// index 1.
TEST(AccessTable, HoldsExactlyTheGrantedKeysEachWithALocalThenARemoteEntry) {
  const auto expected = grantedKeys();
  // Guards the expected list itself, as a duplicated or dropped name would otherwise go unnoticed
  // until the comparison below.
  ASSERT_EQ(expected.size(), 101u);
  std::set<std::string> actual;
  for (const auto& [key, entries] : table().allowed) actual.insert(key);
  EXPECT_EQ(actual, expected);
  for (const auto& [key, entries] : table().allowed) {
    // Has to be an ASSERT, because the next lines index both entries.
    ASSERT_EQ(entries.size(), 2u) << key;
    EXPECT_TRUE(entries[0].local) << key;
    EXPECT_FALSE(entries[1].local) << key;
    EXPECT_EQ(entries[1].remotePatternText, kService + "/*") << key;
    for (const auto& e : entries) {
      // The star covers every window label, the empty one included, as the verdict rows confirm.
      EXPECT_EQ(e.windows, std::vector<std::string>{"*"}) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
    }
  }
  // With no denies and no declared commands of its own, the table has nothing to say about a bare
  // name such as "close_window"; the verdict then depends on whether the page is local.
  EXPECT_TRUE(table().denied.empty());
  EXPECT_FALSE(table().ownCommandsDeclared);
}

TEST(AccessTable, FamiliesDefineAllowAndDenyForEveryCommand) {
  // Families are compared by index, so their order is checked along with their sizes. The last
  // one, "core", has no commands and exists for its default set.
  const std::vector<std::pair<std::string, size_t>> counts = {
      {"core:app", 16},      {"core:event", 4}, {"core:image", 5},    {"core:menu", 22},   {"core:path", 8},
      {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 18}, {"core:window", 79}, {"core", 0}};
  const auto& families = permissionFamilies();
  ASSERT_EQ(families.size(), counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    const auto& f = families[i];
    EXPECT_EQ(f.key, counts[i].first);
    EXPECT_EQ(f.commands.size(), counts[i].second) << f.key;
    // Equal sizes mean that no command is listed twice in the family.
    EXPECT_EQ(std::set<std::string>(f.commands.begin(), f.commands.end()).size(), f.commands.size()) << f.key;
    // One allow and one deny for each command: 79 window commands make 158 permissions. Together
    // with the lookups below, this leaves no room for a permission that belongs to no command.
    EXPECT_EQ(f.permissions.size(), 2 * f.commands.size()) << f.key;
    for (const auto& command : f.commands) {
      const auto find = [&](const std::string& id) {
        return std::find_if(f.permissions.begin(), f.permissions.end(),
                            [&](const Permission& p) { return p.identifier == id; });
      };
      auto allow = find(allowPermissionName(command));
      auto deny = find(denyPermissionName(command));
      // Both lookups must succeed before the iterators are read, since an end iterator cannot be
      // dereferenced.
      ASSERT_NE(allow, f.permissions.end()) << f.key << " " << command;
      ASSERT_NE(deny, f.permissions.end()) << f.key << " " << command;
      // Each permission names its own command and nothing else, and leaves the opposite list
      // empty, so granting one can neither open nor block another command.
      EXPECT_EQ(allow->allow, std::vector<std::string>{command});
      EXPECT_TRUE(allow->deny.empty());
      EXPECT_EQ(deny->deny, std::vector<std::string>{command});
      EXPECT_TRUE(deny->allow.empty());
    }
    ASSERT_EQ(f.sets.size(), 1u) << f.key;
    EXPECT_EQ(f.sets[0].identifier, "default");
  }
  // Shows the naming rule on a long name: the prefix is added and each underscore becomes a
  // hyphen.
  EXPECT_EQ(allowPermissionName("set_as_help_menu_for_nsapp"), "allow-set-as-help-menu-for-nsapp");
  // The combined set refers to the default sets of the nine other families by name. It is compared
  // as a vector, so the order counts, and that order is not the one of the families above.
  EXPECT_EQ(families.back().sets[0].members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Commands defined but never granted, named so that refusing them is a decision.
  const auto defines = [&](const char* family, const char* command) {
    for (const auto& f : families)
      if (f.key == family) return std::find(f.commands.begin(), f.commands.end(), command) != f.commands.end();
    // An unknown family counts as not defining the command, so a misspelt family name fails the
    // expectation instead of passing silently.
    return false;
  };
  // None of these appears in grantedKeys. For set_size the verdict rows below also check that it
  // is refused, from the service page and from a local one.
  for (const char* c : {"set_size", "set_title", "create", "destroy", "center", "request_user_attention"})
    EXPECT_TRUE(defines("core:window", c)) << c;
  for (const char* c : {"create_webview_window", "print", "set_webview_zoom", "clear_all_browsing_data"})
    EXPECT_TRUE(defines("core:webview", c)) << c;
  for (const char* c : {"exit", "app_hide", "app_show", "set_app_theme", "default_window_icon"})
    EXPECT_TRUE(defines("core:app", c)) << c;
}

// The capability is built from a bare host name, which here is written out so that the resulting
// pattern can be read in full.
TEST(AccessTable, CapabilityGrantsTheCoreSetAndTenWindowPermissions) {
  const Capability c = programCapability("hlasivo.app");
  EXPECT_EQ(c.windows, std::vector<std::string>{"*"});
  EXPECT_TRUE(c.webviews.empty());
  EXPECT_TRUE(c.local);
  EXPECT_EQ(c.remoteUrls, std::vector<std::string>{"https://hlasivo.app/*"});
  // The whole list is compared, order included: the core default set, then ten window permissions.
  // An eleventh permission would fail here even if the finished table held the same keys.
  EXPECT_EQ(c.permissions,
            (std::vector<std::string>{"core:default", "core:window:allow-close", "core:window:allow-hide",
                                      "core:window:allow-maximize", "core:window:allow-minimize",
                                      "core:window:allow-set-focus", "core:window:allow-show",
                                      "core:window:allow-start-dragging", "core:window:allow-toggle-maximize",
                                      "core:window:allow-unminimize", "core:window:allow-is-maximized"}));
}

// Local pages as the Windows engine addresses them, unless the row says otherwise.
struct Row {
  // The full key as the page sends it, bare names and malformed keys included.
  std::string key;
  std::string page;  // the calling page's address
  // Used for both labels of the call. An empty label or an unknown one makes no difference to the
  // expected verdict.
  std::string window;
  std::string expected;  // "allowed", or the refusal text
};

TEST(AccessTable, CheckCallVerdicts) {
  const std::string allowed = "allowed";
  // The refusal repeats the key exactly as it was sent, whatever its case, and an empty key leaves
  // two spaces in the text.
  const auto notAllowed = [](const std::string& key) { return "Command " + key + " not allowed by ACL"; };
  const std::string drag = "plugin:window|start_dragging";
  // On this engine style the program's own pages live under this host, so the address counts as
  // local.
  const std::string local = "http://hlasivo.localhost/index.html";
  const std::string fetch = protocol::channelFetchCommand;
  const std::vector<Row> rows = {
      // the service page in its forms
      {drag, kService + "/app", "main", allowed},
      {drag, kService + "/app/x/y?tab=1&z=%20#section", "main", allowed},
      {drag, kService + "/app#frag", "main", allowed},
      {drag, kService, "main", allowed},
      {drag, "HTTPS://" + std::string(build::serviceHost) + "/APP", "main", allowed},
      {drag, "https://user:secret@" + std::string(build::serviceHost) + "/app", "main", allowed},
      {drag, kService + "/app", "", allowed},
      {drag, kService + "/app", "other-window", allowed},
      // other origins
      {drag, "https://evil.example/app", "main", notAllowed(drag)},
      {drag, "http://" + std::string(build::serviceHost) + "/app", "main", notAllowed(drag)},
      {drag, kService + ":8443/app", "main", notAllowed(drag)},
      {drag, "https://" + std::string(build::serviceHost) + "@evil.example/", "main", notAllowed(drag)},
      {drag, "https://" + std::string(build::serviceHost) + ".evil.example/", "main", notAllowed(drag)},
      {drag, "https://sub." + std::string(build::serviceHost) + "/app", "main", notAllowed(drag)},
      {drag, "https://x" + std::string(build::serviceHost) + "/app", "main", notAllowed(drag)},
      {drag, "wss://" + std::string(build::serviceHost) + "/app", "main", notAllowed(drag)},
      {drag, "http://localhost/", "main", notAllowed(drag)},
      {drag, "http://other.localhost/", "main", notAllowed(drag)},
      // keys
      {"plugin:window|set_size", kService + "/app", "main", notAllowed("plugin:window|set_size")},
      {"plugin:nosuch|x", kService + "/app", "main", notAllowed("plugin:nosuch|x")},
      {"plugin:nosuch|x", local, "main", notAllowed("plugin:nosuch|x")},
      {"plugin:app|register_listener", kService + "/app", "main", allowed},
      {"plugin:Window|start_dragging", kService + "/app", "main", notAllowed("plugin:Window|start_dragging")},
      {drag + "|x", kService + "/app", "main", notAllowed(drag + "|x")},
      {"plugin:window", kService + "/app", "main", notAllowed("plugin:window")},
      {"", kService + "/app", "main", notAllowed("")},
      // the program's own commands: checked from remote pages, not from local ones
      {"close_window", kService + "/app", "main", notAllowed("close_window")},
      {"close_window", local, "main", allowed},
      {"PLUGIN:window|start_dragging", kService + "/app", "main", notAllowed("PLUGIN:window|start_dragging")},
      // family commands from local pages are still checked
      {drag, local, "main", allowed},
      {drag, "http://ipc.localhost/x", "main", allowed},
      // a local host on another port or scheme is whatever listens there: remote, refused
      {drag, "https://hlasivo.localhost/", "main", notAllowed(drag)},
      {drag, "http://hlasivo.localhost:8080/", "main", notAllowed(drag)},
      {"close_window", "http://hlasivo.localhost:8080/", "main", notAllowed("close_window")},
      {"plugin:window|set_size", local, "main", notAllowed("plugin:window|set_size")},
      // the channel fetch needs no grant
      {fetch, "https://evil.example/", "main", allowed},
      {fetch, local, "main", allowed},
  };
  for (const auto& row : rows) {
    const CallOrigin origin = originOf(row.page);
    const auto verdict = check(row.key, origin, row.window);
    const std::string what = row.key + " from " + row.page + " in '" + row.window + "'";
    if (row.expected == allowed) {
      ASSERT_TRUE(verdict.ok()) << what << ": " << verdict.error().message;
      // Only family keys other than the channel fetch are looked up in the table. Bare names from
      // local pages and the channel fetch pass without an entry, which the else branch checks.
      const bool checked = row.key.rfind("plugin:", 0) == 0 && row.key != fetch;
      if (checked) {
        // Each key has a local and a remote entry, but the permit carries just the one that
        // matched the caller's origin.
        ASSERT_EQ(verdict->entries.size(), 1u) << what;
        EXPECT_EQ(verdict->entries[0].local, origin.isLocal()) << what;
      } else {
        EXPECT_TRUE(verdict->entries.empty()) << what;
      }
    } else {
      // The error may be read only after the refusal is certain, hence ASSERT here and EXPECT for
      // the text.
      ASSERT_FALSE(verdict.ok()) << what;
      EXPECT_EQ(verdict.error().message, row.expected) << what;
    }
  }
}

// Goes over all 101 keys with three labels and three origins, 909 checks in all, so a single key
// with a wrong entry cannot hide behind the sampled rows above.
TEST(AccessTable, EveryGrantedKeyPassesFromTheServiceAndFailsFromElsewhere) {
  // The query and fragment are there on purpose: neither may affect the match against the service
  // pattern.
  const CallOrigin service = originOf(kService + "/app?x#y");
  const CallOrigin elsewhere = originOf("https://evil.example/app");
  const CallOrigin local = originOf("http://hlasivo.localhost/");
  for (const auto& key : grantedKeys()) {
    for (const char* window : {"main", "", "any"}) {
      EXPECT_TRUE(check(key, service, window).ok()) << key;
      EXPECT_TRUE(check(key, local, window).ok()) << key;
      auto refused = check(key, elsewhere, window);
      ASSERT_FALSE(refused.ok()) << key;
      EXPECT_EQ(refused.error().message, "Command " + key + " not allowed by ACL");
    }
  }
}

TEST(AccessTable, PassedCallsCarryTheirRoute) {
  const CallOrigin service = originOf(kService + "/app");
  // Being granted and being implemented are separate matters: this key passes the access check,
  // and its route alone decides what happens next.
  auto listener = check("plugin:app|register_listener", service);
  ASSERT_TRUE(listener.ok());
  EXPECT_EQ(listener->route, (CommandRoute{CommandRoute::Kind::Family, "app", "register_listener"}));
  // The app family has no such command, so the dispatcher answers with this text.
  EXPECT_EQ(commandNotFoundMessage(listener->route.command), "Command register_listener not found");
  EXPECT_EQ(pluginNotFoundMessage("nosuch"), "plugin nosuch not found");

  auto own = check("close_window", originOf("http://hlasivo.localhost/"));
  ASSERT_TRUE(own.ok());
  // For one of the program's own commands the family is empty and the whole key is the command.
  EXPECT_EQ(own->route, (CommandRoute{CommandRoute::Kind::Program, "", "close_window"}));

  // Called from a foreign page, where the call passes without a grant, to show that the permit
  // still carries a complete route.
  auto fetch = check(protocol::channelFetchCommand, originOf("https://evil.example/"));
  ASSERT_TRUE(fetch.ok());
  EXPECT_EQ(fetch->route.kind, CommandRoute::Kind::Family);
  // Joining the parts again has to give the original key. The test does so because the key is a
  // protocol constant whose parts are not spelled out here.
  EXPECT_EQ("plugin:" + fetch->route.family + "|" + fetch->route.command, protocol::channelFetchCommand);
}

// After the prefix, the text up to the first bar is the family and the text up to the next bar the
// command; the rest is dropped, so "plugin:a|b|c" gives "a" and "b". Missing parts come out empty.
// The shortened route grants nothing by itself, since checkCall looks up the whole key:
// "plugin:window|start_dragging|x" is refused in the rows above.
TEST(AccessTable, RouteOfSplitsFamilyKeysAtTheBars) {
  const struct {
    const char* key;
    CommandRoute route;
  } cases[] = {
      {"plugin:window|start_dragging", {CommandRoute::Kind::Family, "window", "start_dragging"}},
      {"plugin:window", {CommandRoute::Kind::Family, "window", ""}},
      {"plugin:a|b|c", {CommandRoute::Kind::Family, "a", "b"}},
      {"plugin:|x", {CommandRoute::Kind::Family, "", "x"}},
      {"plugin:a|", {CommandRoute::Kind::Family, "a", ""}},
      {"plugin:", {CommandRoute::Kind::Family, "", ""}},
      {"close_window", {CommandRoute::Kind::Program, "", "close_window"}},
      {"Plugin:a|b", {CommandRoute::Kind::Program, "", "Plugin:a|b"}},
      {"", {CommandRoute::Kind::Program, "", ""}},
  };
  // The route is compared as a whole, so a correct command with the wrong kind or family fails
  // too.
  for (const auto& c : cases) EXPECT_EQ(routeOf(c.key), c.route) << c.key;
}

TEST(AccessTable, LocalAddressesForEachEngineStyle) {
  const LocalContent windows = LocalContent::schemeSubdomain();
  // The trailing underscore keeps the name clear of "linux", which some compilers predefine as a
  // macro.
  const LocalContent linux_ = LocalContent::customScheme();
  // Neither address ends in a slash, so a caller that adds a path has to begin it with one.
  EXPECT_EQ(windows.address(), "http://hlasivo.localhost");
  EXPECT_EQ(linux_.address(), "hlasivo://localhost");
  // Local is exactly what the shell serves: its scheme and host, the default port, no user
  // name or password. Anything else under *.localhost reaches whatever listens on this machine.
  const struct {
    // Every address is judged under both styles, and no row is local under both, since the two
    // styles use different schemes. Port 80 is accepted because it is the default of http, so
    // writing it out names the same place, whereas 8080 does not.
    const char* address;
    bool localOnWindows;
    bool localOnLinux;
  } cases[] = {
      {"http://hlasivo.localhost/index.html", true, false},
      {"http://HLASIVO.localhost/x?y#z", true, false},
      {"http://hlasivo.localhost:80/", true, false},
      {"http://ipc.localhost/cmd", true, false},
      {"https://hlasivo.localhost/", false, false},
      {"http://HLASIVO.localhost:1234/x?y#z", false, false},
      {"http://hlasivo.localhost:8080/", false, false},
      {"http://user@hlasivo.localhost/", false, false},
      {"http://:secret@hlasivo.localhost/", false, false},
      {"ws://hlasivo.localhost/", false, false},
      {"http://other.localhost/", false, false},
      {"http://localhost/", false, false},
      {"http://hlasivo.localhost.evil.example/", false, false},
      {"http://x.hlasivo.localhost/", false, false},
      {"hlasivo://localhost/index.html", false, true},
      {"hlasivo://localhost:9/", false, false},
      {"hlasivo://user:pw@localhost/", false, false},
      {"hlasivo://ipc.localhost/", false, false},
      {"hlasivo://LOCALHOST/index.html", false, false},  // the host of such a scheme keeps its case
      {"ipc://localhost/", false, false},
      {"hlasivo://evil.example/", false, false},
      {"https://hlasivo.app/app", false, false},
  };
  for (const auto& c : cases) {
    auto u = url::Url::parse(c.address);
    // An address that does not parse would leave nothing to classify, so the row stops here.
    ASSERT_TRUE(u.ok()) << c.address;
    EXPECT_EQ(isLocalAddress(*u, windows), c.localOnWindows) << c.address;
    EXPECT_EQ(isLocalAddress(*u, linux_), c.localOnLinux) << c.address;
  }
  // The bare-name rule follows the classification of whichever engine runs.
  auto fromLinuxPage =
      checkCall(table(), PageCall{"close_window", "main", "main", originOf("hlasivo://localhost/index.html", linux_)});
  // Passes only because originOf was given the custom scheme style. Under the default style the
  // same address is not local, and a bare command from it would be refused.
  EXPECT_TRUE(fromLinuxPage.ok());
}

TEST(AccessTable, DenyBeatsAllow) {
  AccessTable t = table();  // a copy; the program's own table has no denies
  const std::string key = "plugin:window|start_dragging";
  // Index 1 is the remote entry, as the first test establishes. The allow entry stays in place, so
  // both lists now match a call from the service page.
  t.denied[key] = {t.allowed.at(key)[1]};  // deny the remote origin only
  const CallOrigin service = originOf(kService + "/app");
  // Both an allow and a deny match here, and the deny decides. The refusal text is the same as for
  // a key that was never granted.
  auto refused = checkCall(t, PageCall{key, "main", "main", service});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Command plugin:window|start_dragging not allowed by ACL");
  // The deny reaches no further than the origin in its entry, so a local page keeps its access to
  // the same key.
  EXPECT_TRUE(checkCall(t, PageCall{key, "main", "main", originOf("http://hlasivo.localhost/")}).ok());
  // resolveAccess gives the same decision without a message: an empty optional means refused.
  EXPECT_FALSE(resolveAccess(t, key, "main", "main", service).has_value());
  // The control case: with the unchanged table the same call is allowed, so the refusal above
  // comes from the added deny and not from the arguments.
  EXPECT_TRUE(resolveAccess(table(), key, "main", "main", service).has_value());
}

TEST(AccessTable, ServiceHostWithPort) {
  // A host may carry a port, which then becomes part of the remote pattern.
  auto t = buildAccessTable("localhost:8443");
  ASSERT_TRUE(t.ok());
  const auto& entries = t->allowed.at("plugin:window|start_dragging");
  EXPECT_EQ(entries[1].remotePatternText, "https://localhost:8443/*");
  const auto verdict = [&](const char* page) {
    return checkCall(*t, PageCall{"plugin:window|close", "main", "main", originOf(page)}).ok();
  };
  // With the port in the pattern, the scheme, host and port must all agree. An address without a
  // port means 443 under https, so it is refused just like 8444.
  EXPECT_TRUE(verdict("https://localhost:8443/app"));
  EXPECT_FALSE(verdict("https://localhost/app"));
  EXPECT_FALSE(verdict("https://localhost:8444/app"));
  EXPECT_FALSE(verdict("http://localhost:8443/app"));
  for (const char* bad : {"", "a/b", "evil.example/x?", "user@host", "a b", "*.example"})
    EXPECT_FALSE(buildAccessTable(bad).ok()) << bad;
}

}  // namespace
}  // namespace hlasivo::access
