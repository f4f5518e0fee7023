#include "src/lib/window_commands.h"

namespace hlasivo {

bool handlePageCommand(PageCall& call) {
  (void)call;
  return false;
}

}  // namespace hlasivo
