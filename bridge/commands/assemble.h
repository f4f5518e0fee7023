// Puts the shell's page-facing parts together on a new application: the invoke key, the
// bridge with its protocol and message transport, and the command families.
#pragma once

#include <memory>

#include "ground/result.h"

namespace hlasivo {

class Application;
class Bridge;

// Called once when the application is assembled, before any web view exists.
Result<std::shared_ptr<Bridge>> assembleShell(Application& app);

}  // namespace hlasivo
