#include "src/lib/tray.h"

namespace hlasivo {

Status setUpTray(Application& app) {
  (void)app;
  return {};
}

}  // namespace hlasivo
