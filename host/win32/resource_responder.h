// Requests of the local schemes as the engine's resource interception hands them over, read
// as the core sees them, and the responder that answers them.
#pragma once

#include <objidl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ground/http.h"
#include "host/win32/com.h"

struct ICoreWebView2Environment;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2Deferral;

namespace hlasivo::win32 {

class Win32Shell;

// The request's headers, in the engine's order.
HeaderList readRequestHeaders(ICoreWebView2HttpRequestHeaders* headers);
// Reads a request body into `out`, no more than `limit` bytes of it: a longer body stops the
// reading one byte past the limit. The stream's own account of its size only sizes the room
// for the body; what counts is what the reads give.
BodyRead readRequestBody(IStream* stream, size_t limit, std::string& out);

// Answers one intercepted request, whose deferral the caller took, from any thread, at most
// once; the engine objects are touched on the main thread only. Destroyed unanswered, it
// completes the deferral with a failure, so that nothing is held forever and the request never
// goes on to the network: status 500 ("Internal Server Error") with no headers and no body.
// The engine has no way to fail an intercepted request as a network error (completed without
// a response, it goes on as if never intercepted); a page of another origin, the service's
// among them, gets no CORS header in this answer, so its fetch fails as a network error does;
// a page of the local origin sees the status 500.
ResponderPtr makeResourceResponder(Win32Shell& shell, Com<ICoreWebView2Environment> environment,
                                   Com<ICoreWebView2WebResourceRequestedEventArgs> args,
                                   Com<ICoreWebView2Deferral> deferral);

}  // namespace hlasivo::win32
