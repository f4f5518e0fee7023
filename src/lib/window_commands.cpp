#include "src/lib/window_commands.h"

#include <string_view>

#include "core/application.h"

namespace hlasivo {

bool handlePageCommand(PageCall& call) {
  const std::string_view name = call.request.command;
  const bool close = name == "close_window";
  const bool minimize = name == "minimize_window";
  const bool isMaximized = name == "is_window_maximized";
  const bool toggle = name == "toggle_maximize_window";
  if (!close && !minimize && !isMaximized && !toggle) return false;

  Application& app = *call.app;
  NativeWindow* window = app.window(call.window);
  if (!window) {
    call.resolver->reject("window not found");
    return true;
  }

  if (close) {
    // Carried out by the event loop after the answer, exactly as the system's close
    // command: a page listening for close requests may still keep the window.
    call.resolver->resolve(nullptr);
    app.shell().post([&app, label = window->label()] {
      if (NativeWindow* w = app.window(label)) (void)w->requestClose();
    });
  } else if (minimize) {
    (void)window->minimize();
    call.resolver->resolve(nullptr);
  } else if (isMaximized) {
    auto state = window->state();
    call.resolver->resolve(state && state->maximized);
  } else {
    auto state = window->state();
    if (!state) {
      call.resolver->resolve(false);
    } else if (state->maximized) {
      (void)window->unmaximize();
      call.resolver->resolve(false);
    } else {
      (void)window->maximize();
      call.resolver->resolve(true);
    }
  }
  return true;
}

}  // namespace hlasivo
