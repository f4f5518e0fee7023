// Permission definitions of the shell's command families and the program's one capability.
// They exist only to build the access table (config/access_table.h); nothing reads them at
// run time once the table is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ground/result.h"

namespace hlasivo::access {

// Allows and denies command names of its family.
struct Permission {
  std::string identifier;  // "allow-start-dragging"
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Names permissions or other sets: a bare identifier names one of the same family, and
// "family key:identifier" one of another family ("core:window:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct PermissionFamily {
  std::string key;                      // "core:window"; "core" for the group of default sets
  std::vector<std::string> commands;    // every command the family defines
  std::vector<Permission> permissions;  // "allow-..." and "deny-..." for each command
  std::vector<PermissionSet> sets;      // "default"
};

// The nine command families ("core:app", "core:event", "core:image", "core:menu",
// "core:path", "core:resources", "core:tray", "core:webview", "core:window") followed by
// the "core" group, which defines no command and whose "default" set names the nine
// family default sets.
const std::vector<PermissionFamily>& permissionFamilies();

// "allow-" / "deny-" + the command name with hyphens in place of underscores.
std::string allowPermissionName(std::string_view command);
std::string denyPermissionName(std::string_view command);

// What a page may reach: the window and web-view labels it applies to, whether pages
// served by the shell itself are included, the remote address patterns, and the
// permissions it grants (references as in PermissionSet::members, with the family key).
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remoteUrls;
  std::vector<std::string> permissions;
};

// The program's single capability: every window, local pages, the service's pages at
// https://{serviceHost}/*, the "core:default" set and ten window permissions.
Capability programCapability(std::string_view serviceHost);

// A permission reached from a capability, with the key of the family that defines it.
struct ResolvedPermission {
  const PermissionFamily* family;
  const Permission* permission;
};

// Expands permission references, sets recursively, into the permissions they name, each
// once, in the order first reached. Fails on a reference to nothing.
Result<std::vector<ResolvedPermission>> expandPermissions(const std::vector<std::string>& references);

}  // namespace hlasivo::access
