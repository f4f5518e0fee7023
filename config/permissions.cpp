/*
 * Turns the shell's command lists into named allow and deny permissions, and flattens permission
 * references into the permissions they stand for. The raw rows pass through makeFamilies once, and
 * permissionFamilies keeps the result for the rest of the process. programCapability supplies the
 * references, and expandPermissions resolves them against that table. The resolved entries are
 * pointers into the table, not copies, so it must never change after it is built.
 */
#include "config/permissions.h"

#include <algorithm>
#include <set>
#include <utility>

#include "hlasivo/build_settings.h"

namespace hlasivo::access {
namespace {

// One raw row of the table. The commands use the spelling a page calls ("remove_at"), while the
// defaults use permission identifiers ("allow-remove-at"). Nothing compares the two lists here; a
// default without a matching command surfaces only when expand reaches it and reports an unknown
// permission.
struct FamilyDefinition {
  const char* key;
  std::vector<std::string> commands;
  std::vector<std::string> defaults;  // members of the family's "default" set
};

std::vector<FamilyDefinition> familyDefinitions() {
  // This command's name comes from the build settings, so its default entry is derived with
  // allowPermissionName instead of being written out. Both stay in step when the setting changes.
  const std::string shellVersion = build::shellVersionCommand;
  return {
      {"core:app",
       {"version", "name", shellVersion, "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "app_show", "app_hide", "default_window_icon", "set_app_theme", "exit",
        "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store"},
       {"allow-version", "allow-name", allowPermissionName(shellVersion), "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event",
       {"listen", "unlisten", "emit", "emit_to"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"new",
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
        "set_icon"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview",
        "create_webview_window", "webview_close", "set_webview_size", "set_webview_position", "set_webview_focus",
        "set_webview_zoom", "set_webview_background_color", "set_webview_auto_resize", "webview_hide", "webview_show",
        "reparent", "print", "clear_all_browsing_data"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {// the read-only queries granted by the family's default set
        "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
        "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top", "activity_name",
        "scene_identifier", "internal_toggle_maximize",
        // state changes the capability grants one by one
        "close", "hide", "maximize", "minimize", "set_focus", "show", "start_dragging", "toggle_maximize", "unminimize",
        // defined, never granted
        "create", "destroy", "center", "request_user_attention", "set_title", "set_size", "set_position",
        "set_resizable", "set_maximizable", "set_minimizable", "set_closable", "set_decorations", "set_shadow",
        "set_effects", "set_always_on_top", "set_always_on_bottom", "set_visible_on_all_workspaces",
        "set_content_protected", "set_min_size", "set_max_size", "set_size_constraints", "set_fullscreen",
        "set_simple_fullscreen", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
        "set_cursor_position", "set_ignore_cursor_events", "start_resize_dragging", "set_progress_bar", "set_icon",
        "set_background_color", "set_badge_count", "set_badge_label", "set_overlay_icon", "set_title_bar_style",
        "set_theme", "set_enabled", "set_focusable", "unmaximize", "toggle_fullscreen"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
  };
}

// Gives every command two permissions and every family a "default" set. For example, "set_icon"
// yields "allow-set-icon", which allows set_icon, and "deny-set-icon", which denies it.
std::vector<PermissionFamily> makeFamilies() {
  std::vector<PermissionFamily> families;
  for (auto& def : familyDefinitions()) {
    PermissionFamily family;
    family.key = def.key;
    family.commands = def.commands;
    for (const auto& command : def.commands) {
      // Only the identifier is hyphenated. The allow and deny lists keep the command's own
      // underscores, because they hold command names.
      family.permissions.push_back({allowPermissionName(command), {command}, {}});
      family.permissions.push_back({denyPermissionName(command), {}, {command}});
    }
    family.sets.push_back({"default", def.defaults});
    families.push_back(std::move(family));
  }
  // The group has no permissions of its own, so its members must carry a full family key; a bare
  // "default" here would name this same set again and recurse.
  PermissionFamily core;
  core.key = "core";
  core.sets.push_back(
      {"default",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}});
  families.push_back(std::move(core));
  return families;
}

// Two commands of one family that differ only in "_" against "-" would share an identifier, and
// expand would find just the first.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Returns null for an unknown key, which expand turns into an error. It must not be called while
// makeFamilies runs, because that would re-enter the initialization of the static table.
const PermissionFamily* findFamily(std::string_view key) {
  for (const auto& f : permissionFamilies())
    if (f.key == key) return &f;
  return nullptr;
}

// Collects the result of one expansion. The state carries over between calls to expand, which is
// how a permission named by several references is kept once.
class Expander {
 public:
  // Resolves one reference, recursing through sets. The context is the family in which a bare
  // identifier is looked up; it is null at the top level, so a capability's references need a
  // family key.
  Status expand(const PermissionFamily* context, const std::string& reference, int depth) {
    // Stops sets that name each other in a circle. Depths 0 to 16 are accepted; "core:default"
    // needs only 0 to 2, going through "core:path:default" to "allow-resolve".
    if (depth > 16) return makeError("permission sets nested too deeply at '" + reference + "'");
    const PermissionFamily* family = context;
    std::string identifier = reference;
    // Family keys contain colons themselves, so the split is at the last one:
    // "core:window:default" gives the key "core:window" and the identifier "default".
    if (const size_t colon = reference.rfind(':'); colon != std::string::npos) {
      family = findFamily(std::string_view(reference).substr(0, colon));
      identifier = reference.substr(colon + 1);
    }
    if (!family) return makeError("unknown permission '" + reference + "'");
    // Sets are searched before permissions, so a set would hide a permission of the same name.
    // Members are expanded with the family that owns the set, not the caller's context, so bare
    // members stay within it.
    for (const auto& set : family->sets) {
      if (set.identifier != identifier) continue;
      for (const auto& member : set.members)
        if (auto status = expand(family, member, depth + 1); !status) return status;
      return {};
    }
    for (const auto& permission : family->permissions) {
      if (permission.identifier != identifier) continue;
      // A permission reached twice (a family default and a single grant, say) counts once.
      if (seen_.insert(&permission).second) result_.push_back({family, &permission});
      return {};
    }
    return makeError("unknown permission '" + reference + "'");
  }
  // Empties the collector, so call it once, after the last expand.
  std::vector<ResolvedPermission> take() { return std::move(result_); }

 private:
  // Compared by address, not identifier: core:menu and core:tray both define "allow-set-icon", and
  // both must be kept.
  std::set<const Permission*> seen_;
  std::vector<ResolvedPermission> result_;
};

}  // namespace

std::string allowPermissionName(std::string_view command) { return "allow-" + hyphenated(command); }
std::string denyPermissionName(std::string_view command) { return "deny-" + hyphenated(command); }

// Built on the first call, and the language makes that initialization thread-safe. Pointers taken
// from the table stay valid because the vector is const and static.
const std::vector<PermissionFamily>& permissionFamilies() {
  static const std::vector<PermissionFamily> families = makeFamilies();
  return families;
}

Capability programCapability(std::string_view serviceHost) {
  Capability c;
  c.windows = {"*"};
  c.local = true;
  c.remoteUrls = {"https://" + std::string(serviceHost) + "/*"};
  c.permissions = {"core:default"};
  // The prefix matters, since core:resources also has an "allow-close". "allow-is-maximized" is
  // already in the window defaults, so it is reached twice and counted once; the other nine are
  // not in that set.
  for (const char* p :
       {"allow-close", "allow-hide", "allow-maximize", "allow-minimize", "allow-set-focus", "allow-show",
        "allow-start-dragging", "allow-toggle-maximize", "allow-unminimize", "allow-is-maximized"})
    c.permissions.push_back(std::string("core:window:") + p);
  return c;
}

// One collector serves all references, so duplicates are dropped across them too. The first
// failure discards everything gathered so far, and an empty list gives an empty result.
Result<std::vector<ResolvedPermission>> expandPermissions(const std::vector<std::string>& references) {
  Expander expander;
  for (const auto& reference : references)
    if (auto status = expander.expand(nullptr, reference, 0); !status) return status.error();
  return expander.take();
}

}  // namespace hlasivo::access
