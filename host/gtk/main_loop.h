// Work handed to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace hlasivo::gtk {

// Runs `task` on the thread of the default main context: at once when that is this thread
// and the loop is held here, else on the loop's next turn.
void onMainLoop(std::function<void()> task);

}  // namespace hlasivo::gtk
