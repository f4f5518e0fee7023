// Custom-protocol requests of WebKitGTK as the core sees them, and the responder that answers them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "ground/http.h"
#include "host/shell.h"

namespace hlasivo::gtk {

// Method, address and headers of the request; the body only when `readBody` is true.
HttpRequest readSchemeRequest(WebKitURISchemeRequest* request, bool readBody);
// Reads a request body to its end into `out`; false when the stream fails before the end
// (`out` then holds only what came).
bool readSchemeBody(GInputStream* body, std::string& out);
// Reads only the headers (to decide whether the body may be read).
HeaderList readSchemeHeaders(WebKitURISchemeRequest* request);
// Completes the engine's request from any thread (marshalled to the main loop). Destroyed
// unanswered, it ends the engine's request with an error so that nothing is held forever;
// the page sees a failed request, never a response.
ResponderPtr makeSchemeResponder(WebKitURISchemeRequest* request);
// Ends a request at once with a network-level failure (main thread).
void failSchemeRequest(WebKitURISchemeRequest* request, const char* message);

}  // namespace hlasivo::gtk
