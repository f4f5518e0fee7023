// "plugin:app|...": the program's identity.
#include "bridge/commands/families.h"
#include "hlasivo/build_settings.h"

namespace hlasivo {

namespace {

// "name"
Result<Json> name(CommandState& state, PageCall&) { return Json(state.app.config().package.displayName); }

// "version"
Result<Json> version(CommandState& state, PageCall&) { return Json(state.app.config().version.toString()); }

// "identifier"
Result<Json> identifier(CommandState& state, PageCall&) { return Json(state.app.config().identifier); }

// The shell's version, under the command name the build settings give (build::shellVersionCommand).
Result<Json> shellVersion(CommandState&, PageCall&) { return Json(build::shellVersion); }

// "bundle_type": the packaging step records no package format in this program's file.
Result<Json> bundleType(CommandState&, PageCall&) { return Json(nullptr); }

// "supports_multiple_windows"
Result<Json> supportsMultipleWindows(CommandState&, PageCall&) { return Json(true); }

// `register_listener` and `remove_listener` are not taken: "Command {name} not found".
const NamedCommand kCommands[] = {
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {build::shellVersionCommand, shellVersion},
    {"bundle_type", bundleType},
    {"supports_multiple_windows", supportsMultipleWindows},
};

}  // namespace

void addAppFamily(CommandState& state) { state.bridge.addFamily("app", makeFamily(state, kCommands)); }

}  // namespace hlasivo
