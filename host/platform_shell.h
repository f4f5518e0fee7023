// The backend of the platform the program is built for provides the one Shell it runs on.
#pragma once

#include <memory>

#include "host/shell.h"

namespace hlasivo {

std::unique_ptr<Shell> makePlatformShell();

}  // namespace hlasivo
