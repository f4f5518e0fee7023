// "plugin:app|...": the program's identity.
#include "bridge/commands/families.h"
#include "hlasivo/build_settings.h"

namespace hlasivo {

void addAppFamily(CommandState& state) {
  auto family = std::make_shared<TableFamily>();
  const ProgramConfig& config = state.app.config();
  family->on("name", [&config](PageCall&) -> Result<Json> { return Json(config.package.displayName); });
  family->on("version", [&config](PageCall&) -> Result<Json> { return Json(config.version.toString()); });
  family->on("identifier", [&config](PageCall&) -> Result<Json> { return Json(config.identifier); });
  family->on(build::shellVersionCommand, [](PageCall&) -> Result<Json> { return Json(build::shellVersion); });
  // The packaging step records no package format in this program's file.
  family->on("bundle_type", [](PageCall&) -> Result<Json> { return Json(nullptr); });
  family->on("supports_multiple_windows", [](PageCall&) -> Result<Json> { return Json(true); });
  // `register_listener` and `remove_listener` are not taken: "Command {name} not found".
  state.bridge.addFamily("app", family);
}

}  // namespace hlasivo
