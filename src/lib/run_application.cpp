#include "src/lib/run_application.h"

#include <cstdlib>
#include <optional>

#include "bridge/commands/assemble.h"
#include "core/application.h"
#include "ground/fatal.h"
#include "ground/log.h"
#include "src/lib/tray.h"
#include "src/lib/window_commands.h"

namespace hlasivo {

int runApplication(Shell& shell, const ConfigBuilder& buildConfig) {
  Application::Builder builder;
  builder.pageCommandHandler(handlePageCommand);
  builder.setup(setUpTray);
  // The one place the page bridge is wired into the core.
  builder.assemble([](Application& app) -> Status {
    auto bridge = assembleShell(app);
    if (!bridge) return bridge.error();
    return {};
  });

  // The record is built on a worker with a large stack, never on the main thread.
  std::optional<ProgramConfig> config;
  auto worker = shell.os().spawnThread(kConfigThreadName, kConfigThreadStack, [&] { config = buildConfig(shell); });
  if (!worker) fatalStop("unable to create thread with 8MiB stack: " + worker.error().message);
  if (!(*worker)->join() || !config) {
    log::error("the generated configuration failed fatally during its creation");
    std::_Exit(kFatalExitStatus);
  }

  auto outcome = builder.run(std::move(*config), shell);
  if (!outcome) fatalStop("error while building the application: " + outcome.error().message);
  return *outcome;
}

}  // namespace hlasivo
