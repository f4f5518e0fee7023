// The page's event commands ("plugin:event|listen", "unlisten", "emit", "emit_to") and the
// shell's own window events.
#pragma once

namespace hlasivo {

class Application;
class Bridge;

void addEventFamily(Bridge& bridge);

// Turns what the window system reports into the shell's window events, and lets a page that
// listens for the close-requested event keep its window open.
void attachWindowEvents(Application& app, Bridge& bridge);

}  // namespace hlasivo
