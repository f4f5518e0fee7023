/*
 * Loads the window icon through the shell and hands it, or nothing if loading failed, to the
 * builder of the configuration record.
 */
#include "core/startup_config.h"

#include "ground/log.h"

namespace hlasivo {

std::optional<RgbaImage> loadDefaultWindowIcon(Shell& shell) {
  auto [width, height] = shell.systemIconSize();
  // Each side falls back alone: 0 by 48 becomes 32 by 48.
  if (width <= 0) width = kFallbackIconSize;
  if (height <= 0) height = kFallbackIconSize;
  auto icon = shell.loadIconResource(kApplicationIconResource, width, height);
  if (!icon) {
    log::warning("failed to load the default window icon from the application icon resource: " + icon.error().message);
    return std::nullopt;
  }
  return std::move(icon).value();
}

ProgramConfig buildProgramConfig(Shell& shell) { return makeProgramConfig(loadDefaultWindowIcon(shell)); }

}  // namespace hlasivo
