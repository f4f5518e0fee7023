// HTTP-shaped requests and responses exchanged with a web view's custom protocols.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hlasivo {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header with this name.
std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name);

// Visible ASCII (and tab), as a header value must be to be read as text.
bool isVisibleAscii(std::string_view value);

// The essence ("type/subtype", lower case) of a media type such as a Content-Type header's, or
// nothing when it does not parse.
std::optional<std::string> mediaTypeEssence(std::string_view value);

struct HttpRequest {
  std::string method;  // "POST", "OPTIONS", "GET", ...
  std::string url;     // the full request address as the engine gives it
  HeaderList headers;
  std::string body;  // raw bytes
  // False when the engine failed to deliver the whole body: `body` is then only a part of it
  // and must not be acted on.
  bool bodyComplete = true;
  // True when the body was longer than the core takes (WebviewSetup::bodyLimit): it was not
  // read on, and `body` is empty.
  bool bodyTooLarge = false;
};

// How reading a request body up to a limit ended.
enum class BodyRead { Complete, Failed, TooLarge };
// Marks the request by how reading its body ended: a failed read keeps what came and is not
// whole; one past the limit keeps nothing and is too large.
void settleBody(HttpRequest& request, BodyRead read);

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;  // raw bytes
};

// Completes one custom-protocol request: the backend hands it with the request to
// ShellEvents::schemeRequest, and whoever holds it then (the core, or what the core passes it
// to) answers through it. Callable from any thread, at most once; a later call does nothing.
// One dropped unanswered ends the engine's request as a failure, never a response, so that
// nothing is held forever; the page then sees a failed request.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void respond(HttpResponse response) = 0;
};
using ResponderPtr = std::unique_ptr<Responder>;

}  // namespace hlasivo
