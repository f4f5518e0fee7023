// The program's own page commands for a window without a native frame.
#pragma once

#include "bridge/invoke.h"

namespace hlasivo {

// Takes `close_window`, `minimize_window`, `is_window_maximized` and `toggle_maximize_window`
// (exact, case-sensitive names) and answers them; false for any other name.
bool handlePageCommand(PageCall& call);

}  // namespace hlasivo
