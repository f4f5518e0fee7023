// The tray icon, its menu and the actions bound to them.
#pragma once

#include "host/application.h"

namespace hlasivo {

// The set-up hook: builds the tray menu and icon once the windows exist.
Status setUpTray(Application& app);

}  // namespace hlasivo
