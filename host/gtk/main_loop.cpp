/*
 * Runs a task once on the default main context; the heap copy outlives the caller's frame, and the
 * destroy notify frees it after the run.
 */
#include "host/gtk/main_loop.h"

#include <glib.h>

#include <utility>

namespace hlasivo::gtk {

void onMainLoop(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace hlasivo::gtk
