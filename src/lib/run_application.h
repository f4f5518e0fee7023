// The program's entry routine.
#pragma once

#include <functional>

#include "core/startup_config.h"
#include "host/shell.h"

namespace hlasivo {

using ConfigBuilder = std::function<ProgramConfig(Shell&)>;

// Name and stack of the worker thread that builds the configuration record.
inline constexpr const char* kConfigThreadName = "generate-config";
inline constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;

// Builds the configuration on its own worker thread, assembles the application with the
// program's page commands and tray set-up, and runs the event loop on the calling thread.
// Returns the exit status (0 after quit or the last window closed); fatal stops end the
// process with status 101.
int runApplication(Shell& shell, const ConfigBuilder& buildConfig = buildProgramConfig);

}  // namespace hlasivo
