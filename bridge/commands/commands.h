// The shell's command families: window, web view, app, image, menu, tray, path and resources.
#pragma once

namespace hlasivo {

class Bridge;

// Registers the families with the bridge. Called once when the application is assembled.
void addCommandFamilies(Bridge& bridge);

}  // namespace hlasivo
