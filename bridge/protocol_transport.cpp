// The custom-protocol transport, shell side: how much of a request's body is read, the
// request's decoding in order, and the HTTP answer.
#include <charconv>

#include "bridge/bridge.h"
#include "bridge/invoke_key.h"
#include "bridge/json_body.h"
#include "ground/protocol.h"
#include "url/percent.h"

namespace hlasivo {

namespace {

// Accepts the whole text or nothing. "4294967295" passes, "4294967296" overflows, and "12x" fails
// the end check because from_chars stops at the x. A leading "-" or "+" is refused too.
std::optional<uint32_t> parseU32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The command of an "ipc" request: the address's path without its leading "/", percent-decoded.
std::string commandOfAddress(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  auto schemeEnd = address.find("://");
  std::string_view path = schemeEnd == std::string_view::npos ? address : address.substr(schemeEnd + 3);
  auto slash = path.find('/');
  path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  return url::percentDecode(path);
}

HttpResponse plainError(int status, std::string message) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(message);
  return r;
}

// Every answer of this transport needs these headers, failures included: without the first the
// page's script cannot read a cross-origin answer, and without the second the browser hides the
// response-kind header from it.
void addCors(HttpResponse& r) {
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Expose-Headers", protocol::responseKindHeader);
}

}  // namespace

// Answers how many body bytes may be read, from the address and headers alone. It is 0 unless the
// key matches, an Origin is present and the access table lets the command run. It gives no reason
// for a 0: handleProtocolRequest goes through the headers again and words the failure.
size_t Bridge::protocolBodyLimit(const std::string& window, const std::string& webview, const std::string& url,
                                 const HeaderList& headers) {
  auto key = findHeader(headers, protocol::invokeKeyHeader);
  if (!key || !constantTimeEquals(*key, invokeKey_)) return 0;
  auto origin = findHeader(headers, "Origin");
  if (!origin || !isVisibleAscii(*origin)) return 0;
  if (access_.refusal(commandOfAddress(url), window, webview, *origin)) return 0;
  return kMaxRequestBody;
}

void Bridge::handleProtocolRequest(const std::string& webview, HttpRequest request, ResponderPtr responderPtr) {
  std::shared_ptr<Responder> responder(std::move(responderPtr));
  auto fail = [&](int status, std::string message) {
    auto r = plainError(status, std::move(message));
    addCors(r);
    responder->respond(std::move(r));
  };
  if (request.method == "OPTIONS") {
    HttpResponse r;
    r.status = 200;
    // Engines that ask first (Chromium's does for every call after five seconds without one)
    // may keep the answer for as long as they allow: the call itself is still checked.
    r.headers = {{"Access-Control-Allow-Headers", "*"}, {"Access-Control-Max-Age", "7200"}};
    addCors(r);
    responder->respond(std::move(r));
    return;
  }
  if (request.method != "POST") return fail(405, "only POST and OPTIONS are allowed");
  if (!app_.webview(webview)) return fail(500, "failed to acquire webview reference");

  InvokeRequest call;
  // 1. The command.
  call.command = commandOfAddress(request.url);
  // 2. Content type.
  std::string contentType = "application/octet-stream";
  if (auto header = findHeader(request.headers, "Content-Type"); header && isVisibleAscii(*header)) {
    auto essence = mediaTypeEssence(*header);
    if (!essence) return fail(500, "unknown content type");
    contentType = *essence;
  }
  // 3. Invoke key.
  auto key = findHeader(request.headers, protocol::invokeKeyHeader);
  if (!key) return fail(500, std::string("missing ") + protocol::invokeKeyHeader + " header");
  if (!isVisibleAscii(*key))
    return fail(500, std::string(protocol::invokeKeyHeader) + " header value must be a string");
  call.invokeKey = std::string(*key);
  // 4. Origin.
  auto origin = findHeader(request.headers, "Origin");
  if (!origin) return fail(500, protocol::missingOriginText);
  if (!isVisibleAscii(*origin)) return fail(500, "Origin header value must be a string");
  if (!access_.parses(*origin)) return fail(500, "Origin header is not a valid URL");
  call.origin = std::string(*origin);
  // 5, 6. Callback and error ids.
  for (auto [name, target] :
       {std::pair{protocol::callbackHeader, &call.callback}, std::pair{protocol::errorHeader, &call.error}}) {
    auto value = findHeader(request.headers, name);
    if (!value) return fail(500, std::string("missing ") + name + " header");
    if (!isVisibleAscii(*value)) return fail(500, std::string(name) + " header value must be a string");
    auto id = parseU32(*value);
    if (!id) return fail(500, std::string(name) + " header value must be a numeric string");
    *target = *id;
  }
  auto answer = [responder](InvokeResponse response) {
    HttpResponse r;
    r.status = 200;
    const char* kind = response.kind == InvokeResponse::Kind::Error ? "error" : "ok";
    r.headers = {
        {"Content-Type", response.kind == InvokeResponse::Kind::Raw ? "application/octet-stream" : "application/json"},
        {protocol::responseKindHeader, kind}};
    addCors(r);
    r.body = std::move(response.data);
    responder->respond(std::move(r));
  };
  // The key and the access table decide before the body is looked at: the body of a call that
  // may not run was never read (WebviewSetup::bodyLimit).
  PageCall page = admit(webview, std::move(call), std::move(answer));
  if (!page.resolver) return;
  if (auto refusal = access_.refusal(page.request.command, page.window, page.webview, page.request.origin))
    return page.resolver->reject(*refusal);
  // 7. Body: one the engine could not deliver whole is never passed on in part.
  if (request.bodyTooLarge) return fail(500, tooLargeText("the request body"));
  if (!request.bodyComplete) return fail(500, "failed to read the request body");
  page.request.headers = std::move(request.headers);
  // A command that runs on the workers has its body read there too.
  const bool onWorkers = runsOnWorkers(page.request.command);
  auto run = [this, responder, contentType, body = std::move(request.body), page = std::move(page)]() mutable {
    if (auto failure = readProtocolBody(page.request, contentType, std::move(body))) {
      auto r = plainError(500, std::move(*failure));
      addCors(r);
      return responder->respond(std::move(r));
    }
    dispatch(page);
  };
  if (onWorkers)
    runtime_.spawn(std::move(run));
  else
    run();
}

// Fills the request's body according to the content type and returns the failure's text, or
// nothing on success. The request must not be dispatched after a failure, as its body was not set.
std::optional<std::string> Bridge::readProtocolBody(InvokeRequest& request, const std::string& contentType,
                                                    std::string body) {
  if (contentType == "application/octet-stream") {
    request.body = RawBody{std::move(body)};
  } else if (contentType == "application/json") {
    // Empty text is not valid JSON and would make the parser fail, so a call without arguments
    // gets an empty object.
    if (body.empty()) {
      request.body = Json::object();
    } else {
      try {
        // The body is itself the call's arguments, whereas readMessage passes a depth of 2 because
        // there they sit under "payload". The compactBytes flag has to travel with the value it
        // describes.
        auto read = readJsonBody(body);
        request.body = std::move(read.value);
        request.compactBytes = read.compactBytes;
      } catch (const Json::exception& e) { return std::string(e.what()); }
    }
  } else {
    return "content type " + contentType + " is not implemented";
  }
  return std::nullopt;
}

}  // namespace hlasivo
