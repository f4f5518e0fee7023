// Custom-protocol requests of WebKitGTK as the core sees them, and the responder that answers them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "ground/http.h"
#include "host/shell.h"

namespace hlasivo::gtk {

// Method, address and headers of the request, without its body.
HttpRequest readSchemeRequest(WebKitURISchemeRequest* request);
// Adds the request's body to `out`, with whether it came whole.
void readSchemeRequestBody(WebKitURISchemeRequest* request, HttpRequest& out);
// Reads a request body to its end into `out`; false when the stream fails before the end
// (`out` then holds only what came).
bool readSchemeBody(GInputStream* body, std::string& out);
// Completes the engine's request from any thread (marshalled to the main loop). Destroyed
// unanswered, it ends the engine's request with an error so that nothing is held forever;
// the page sees a failed request, never a response.
ResponderPtr makeSchemeResponder(WebKitURISchemeRequest* request);
// Ends a request at once with a network-level failure (main thread).
void failSchemeRequest(WebKitURISchemeRequest* request, const char* message);

}  // namespace hlasivo::gtk
