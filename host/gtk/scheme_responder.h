// Custom-protocol requests of WebKitGTK as the core sees them, and the responder that answers them.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "ground/http.h"
#include "host/shell.h"

namespace hlasivo::gtk {

// Method, address and headers of the request, without its body.
HttpRequest readSchemeRequest(WebKitURISchemeRequest* request);
// Adds the request's body to `out`, with whether it came whole, reading no more than `limit`
// bytes: a longer body is dropped and marked too large.
void readSchemeRequestBody(WebKitURISchemeRequest* request, HttpRequest& out, size_t limit);
// Reads a request body to its end into `out`. Failed: the stream failed before the end (`out`
// then holds only what came). TooLarge: more than `limit` bytes came; reading stopped there.
BodyRead readSchemeBody(GInputStream* body, std::string& out, size_t limit = SIZE_MAX);
// Completes the engine's request from any thread (marshalled to the main loop). Destroyed
// unanswered, it ends the engine's request with an error so that nothing is held forever;
// the page sees a failed request, never a response.
ResponderPtr makeSchemeResponder(WebKitURISchemeRequest* request);
// Ends a request at once with a network-level failure (main thread).
void failSchemeRequest(WebKitURISchemeRequest* request, const char* message);

}  // namespace hlasivo::gtk
