// The configuration record as the program starts with it: the fixed record of config/, with
// the default window icon read through the shell.
#pragma once

#include <optional>

#include "config/program_config.h"
#include "host/shell.h"

namespace hlasivo {

// Loads the default window icon through the shell: the system's icon size (0 or less → 32),
// resource 32512, RGBA. On failure a warning goes to the logging facility and the icon stays unset.
std::optional<RgbaImage> loadDefaultWindowIcon(Shell& shell);

// Builds the whole record. Reads nothing from disk; the icon is read through the shell.
ProgramConfig buildProgramConfig(Shell& shell);

}  // namespace hlasivo
