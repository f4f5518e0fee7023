#include "bridge/bridge.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>

#include "bridge/access_gate.h"
#include "bridge/args.h"
#include "bridge/invoke_key.h"
#include "bridge/json_body.h"
#include "bridge/message_head.h"
#include "bridge/page_scripts.h"
#include "ground/protocol.h"
#include "hlasivo/build_settings.h"
#include "url/percent.h"

namespace hlasivo {

namespace {

constexpr size_t kParseWrapThreshold = 10240;
constexpr size_t kMaxLiteral = (size_t(1) << 30) - 2;
// From this many bytes on, a byte array for a callback script goes as base64 (byteArrayValue).
constexpr size_t kLongByteArray = 4096;

std::string js(std::string_view text) { return InvokeResponse::jsonText(Json(std::string(text))); }

// Visible ASCII (and tab), as header values must be to be read as text.
bool visibleAscii(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The essence ("type/subtype", lower case) of a media type, or nothing when it does not parse.
std::optional<std::string> mediaTypeEssence(std::string_view value) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::string_view essence = trim(value.substr(0, value.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return std::nullopt;
  for (char c : essence)
    if (c != '/' && !isTokenChar(c)) return std::nullopt;
  if (essence.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  // Parameters must be name=value pairs.
  std::string_view rest =
      value.find(';') == std::string_view::npos ? std::string_view() : value.substr(value.find(';') + 1);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view param = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (param.empty()) continue;
    auto eq = param.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  }
  return lower(essence);
}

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

std::string tooLargeText(const char* what) {
  return std::string(what) + " is larger than " + std::to_string(kMaxRequestBody >> 20) + " MiB";
}

HttpResponse plainError(int status, std::string message) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(message);
  return r;
}

void addCors(HttpResponse& r) {
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Expose-Headers", protocol::responseKindHeader);
}

}  // namespace

void appendByteArrayValue(std::string& out, std::string_view bytes) {
  if (bytes.size() < kLongByteArray) {
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    char buffer[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) out += ',';
      auto [end, ec] =
          std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
      (void)ec;
      out.append(buffer, end);
    }
    out += ']';
    return;
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Engines that read base64 into bytes themselves (Uint8Array.fromBase64) build the array
  // about twice as fast from those bytes as from atob's text. The array is made at its full
  // length: one grown element by element is copied again and again as it grows.
  static constexpr std::string_view kHead =
      "(function (s) { var a, u, b, n, i; if (typeof Uint8Array.fromBase64 === 'function') { "
      "u = Uint8Array.fromBase64(s); n = u.length; a = new Array(n); for (i = 0; i < n; i++) a[i] = u[i]; return a; } "
      "b = atob(s); n = b.length; a = new Array(n); for (i = 0; i < n; i++) a[i] = b.charCodeAt(i); return a; })(\"";
  // Written through a pointer into the text's full length: appending ten million characters
  // one by one costs several times as much.
  const size_t start = out.size();
  out.resize(start + kHead.size() + (bytes.size() + 2) / 3 * 4 + 2);
  char* p = out.data() + start;
  p = std::copy(kHead.begin(), kHead.end(), p);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = kAlphabet[(v >> 6) & 63];
    p[3] = kAlphabet[v & 63];
    p += 4;
  }
  if (size_t rest = bytes.size() - i) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    p[3] = '=';
    p += 4;
  }
  p[0] = '"';
  p[1] = ')';
}

std::string byteArrayValue(std::string_view bytes) {
  std::string out;
  appendByteArrayValue(out, bytes);
  return out;
}

void appendCallbackValue(std::string& out, std::string_view jsonText) {
  if (jsonText.size() > kParseWrapThreshold && (jsonText.front() == '{' || jsonText.front() == '[')) {
    const size_t start = out.size();
    out.reserve(start + jsonText.size() + jsonText.size() / 16 + 16);
    out += "JSON.parse('";
    // Runs between the characters to escape go in whole; the next of each is found by memchr.
    const char* const end = jsonText.data() + jsonText.size();
    auto next = [end](const char* from, char c) {
      const void* at = std::memchr(from, c, size_t(end - from));
      return at ? static_cast<const char*>(at) : end;
    };
    const char* from = jsonText.data();
    const char* backslash = next(from, '\\');
    const char* quote = next(from, '\'');
    while (backslash != end || quote != end) {
      const char* at = std::min(backslash, quote);
      out.append(from, size_t(at - from));
      out += '\\';
      from = at;  // the character itself starts the next run
      if (at == backslash)
        backslash = next(at + 1, '\\');
      else
        quote = next(at + 1, '\'');
    }
    out.append(from, size_t(end - from));
    out += "')";
    if (out.size() - start - 12 < kMaxLiteral) return;
    out.resize(start);
  }
  out += jsonText;
}

std::string callbackValue(std::string_view jsonText) {
  std::string out;
  appendCallbackValue(out, jsonText);
  return out;
}

Bridge::Bridge(Application& app, std::string invokeKey)
    : app_(app),
      invokeKey_(std::move(invokeKey)),
      bridgeExpression_("window[" + js(build::bridgeObject) + "]"),
      access_(app) {
  const bool windows = std::string_view(app.shell().osName()) == "windows";
  std::map<std::string, std::string> values = {
      {"bridge", js(build::bridgeObject)},
      {"env_flag", js(build::envFlag)},
      {"ipc_key_hook", js(build::ipcKeyHook)},
      {"event_internals", js(build::eventInternals)},
      {"os_name", js(app.shell().osName())},
      {"protocol_scheme", js("http")},
      {"fetch_command", js(protocol::channelFetchCommand)},
      {"callback_header", js(protocol::callbackHeader)},
      {"error_header", js(protocol::errorHeader)},
      {"key_header", js(protocol::invokeKeyHeader)},
      {"response_header", js(protocol::responseKindHeader)},
      {"key_field", js(protocol::invokeKeyField)},
      {"invoke_key", js(invokeKey_)},
      {"freeze_prototype", app.config().security.freezeObjectPrototype ? "Object.freeze(Object.prototype);" : ""},
      {"path_sep", js(windows ? "\\" : "/")},
      {"path_delimiter", js(windows ? ";" : ":")},
      {"drag_attribute", js(protocol::dragRegionAttribute)},
  };
  // The body encoder is spliced into the transport script, rendered like the rest.
  values["encode"] = page_scripts::render(page_scripts::encode, values);
  // Rendered once per run; only the metadata script differs between web views.
  commonScripts_[0] = {page_scripts::render(page_scripts::init, values),
                       page_scripts::render(page_scripts::transport, values)};
  commonScripts_[1] = {page_scripts::render(page_scripts::core, values),
                       page_scripts::render(page_scripts::families, values)};
}

Bridge::~Bridge() = default;

void Bridge::addFamily(std::string name, std::shared_ptr<CommandFamily> family) {
  families_[std::move(name)] = std::move(family);
}

std::vector<std::string> Bridge::initScripts(const std::string& window, const std::string& webview) const {
  std::vector<std::string> scripts = commonScripts_[0];
  scripts.push_back(page_scripts::render(
      page_scripts::metadata,
      {{"bridge", js(build::bridgeObject)}, {"window_label", js(window)}, {"webview_label", js(webview)}}));
  scripts.insert(scripts.end(), commonScripts_[1].begin(), commonScripts_[1].end());
  return scripts;
}

void Bridge::prepareWebview(Application&, const std::string& window, const std::string& webview, WebviewSetup& setup) {
  auto scripts = initScripts(window, webview);
  setup.initScripts.insert(setup.initScripts.end(), scripts.begin(), scripts.end());
  setup.schemes.push_back(protocol::ipcScheme);
  payloads_.open(webview);
  // The body of an "ipc" request is read only when the call may run: it carries this run's
  // key and the access table lets its page call its command. Then it is read up to the limit.
  auto previous = std::move(setup.bodyLimit);
  setup.bodyLimit = [this, previous, window, webview](const std::string& scheme, const std::string& url,
                                                      const HeaderList& headers) -> size_t {
    if (scheme != protocol::ipcScheme) return previous ? previous(scheme, url, headers) : SIZE_MAX;
    auto key = findHeader(headers, protocol::invokeKeyHeader);
    if (!key || !constantTimeEquals(*key, invokeKey_)) return 0;
    auto origin = findHeader(headers, "Origin");
    if (!origin || !visibleAscii(*origin)) return 0;
    if (access_.refusal(commandOfAddress(url), window, webview, *origin)) return 0;
    return kMaxRequestBody;
  };
}

void Bridge::webviewClosed(Application&, const std::string& webview) {
  payloads_.drop(webview);
  events_.dropWebview(webview);
}

void Bridge::documentCreated(Application& app, const std::string& webview) {
  payloads_.documentCreated(webview, app.document(webview));
}

uint32_t Bridge::randomDataId() const {
  uint32_t id = 0;
  if (app_.shell().os().randomBytes({reinterpret_cast<uint8_t*>(&id), sizeof id})) return id;
  static thread_local std::random_device fallback;
  return fallback();
}

Status Bridge::evaluate(const std::string& webview, std::string script) {
  if (app_.shell().onMainThread()) {
    NativeWebview* view = app_.webview(webview);
    if (!view) return makeError("webview not found");
    return view->evaluateScript(script);
  }
  if (app_.windowOfWebview(webview).empty()) return makeError("webview not found");
  app_.shell().post([this, webview, script = std::move(script)] {
    if (NativeWebview* view = app_.webview(webview)) (void)view->evaluateScript(script);
  });
  return {};
}

std::string Bridge::callbackScriptHead(uint32_t id, size_t valueSize) const {
  std::string script;
  script.reserve(bridgeExpression_.size() + valueSize + 32);
  script += bridgeExpression_;
  script += ".runCallback(";
  script += std::to_string(id);
  script += ", ";
  return script;
}

std::string Bridge::callbackScript(uint32_t id, std::string_view value) const {
  std::string script = callbackScriptHead(id, value.size());
  script += value;
  script += ")";
  return script;
}

// ---------------------------------------------------------------- custom protocol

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
    r.headers = {{"Access-Control-Allow-Headers", "*"}};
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
  if (auto header = findHeader(request.headers, "Content-Type"); header && visibleAscii(*header)) {
    auto essence = mediaTypeEssence(*header);
    if (!essence) return fail(500, "unknown content type");
    contentType = *essence;
  }
  // 3. Invoke key.
  auto key = findHeader(request.headers, protocol::invokeKeyHeader);
  if (!key) return fail(500, std::string("missing ") + protocol::invokeKeyHeader + " header");
  if (!visibleAscii(*key)) return fail(500, std::string(protocol::invokeKeyHeader) + " header value must be a string");
  call.invokeKey = std::string(*key);
  // 4. Origin.
  auto origin = findHeader(request.headers, "Origin");
  if (!origin) return fail(500, "missing Origin header");
  if (!visibleAscii(*origin)) return fail(500, "Origin header value must be a string");
  if (!access_.parses(*origin)) return fail(500, "Origin header is not a valid URL");
  call.origin = std::string(*origin);
  // 5, 6. Callback and error ids.
  for (auto [name, target] :
       {std::pair{protocol::callbackHeader, &call.callback}, std::pair{protocol::errorHeader, &call.error}}) {
    auto value = findHeader(request.headers, name);
    if (!value) return fail(500, std::string("missing ") + name + " header");
    if (!visibleAscii(*value)) return fail(500, std::string(name) + " header value must be a string");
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

std::optional<std::string> Bridge::readProtocolBody(InvokeRequest& request, const std::string& contentType,
                                                    std::string body) {
  if (contentType == "application/octet-stream") {
    request.body = RawBody{std::move(body)};
  } else if (contentType == "application/json") {
    if (body.empty()) {
      request.body = Json::object();
    } else {
      try {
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

bool Bridge::runsOnWorkers(std::string_view command) const {
  if (command.rfind("plugin:", 0) != 0) return false;
  std::string_view rest = command.substr(7);
  auto it = families_.find(rest.substr(0, rest.find('|')));
  return it != families_.end() && it->second->runsOnWorkers(bareCommandName(command));
}

// ---------------------------------------------------------------- message transport

namespace {

// The fields of a message, checked in order; the first failure's text, or nothing. With
// `whole` false the message is only its head (readMessageHead stopped early): `payload` may
// still come.
std::optional<std::string> messageFieldsFailure(const Json& message, bool whole) {
  if (!message.is_object()) return describeMismatch(message, "struct Message");
  auto field = [&](const char* name) -> const Json* {
    auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
  };
  auto u32 = [](const Json& v) { return v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX; };
  const Json* cmd = field("cmd");
  const Json* callback = field("callback");
  const Json* error = field("error");
  const Json* key = field(protocol::invokeKeyField);
  if (!cmd) return std::string("missing field `cmd`");
  if (!cmd->is_string()) return "field `cmd`: " + describeMismatch(*cmd, "a string");
  if (!callback) return std::string("missing field `callback`");
  if (!u32(*callback)) return "field `callback`: " + describeMismatch(*callback, "u32");
  if (!error) return std::string("missing field `error`");
  if (!u32(*error)) return "field `error`: " + describeMismatch(*error, "u32");
  if (whole && !field("payload")) return std::string("missing field `payload`");
  if (!key) return std::string("missing field `") + protocol::invokeKeyField + "`";
  if (!key->is_string())
    return std::string("field `") + protocol::invokeKeyField + "`: " + describeMismatch(*key, "a string");
  if (const Json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object()) return "field `options`: " + describeMismatch(*options, "struct Options");
    if (auto it = options->find("headers"); it != options->end() && !it->is_null()) {
      if (!it->is_object()) return "field `headers`: " + describeMismatch(*it, "a map");
      for (const auto& [name, value] : it->items())
        if (!value.is_string()) return "field `headers`: " + describeMismatch(value, "a string");
    }
    if (auto it = options->find("customProtocolIpcBlocked"); it != options->end() && !it->is_null())
      if (!it->is_boolean()) return "field `customProtocolIpcBlocked`: " + describeMismatch(*it, "a boolean");
  }
  return std::nullopt;
}

}  // namespace

void Bridge::handleMessage(const std::string& webview, std::string text, std::string documentUrl,
                           MessageReplyPtr reply) {
  // A message dropped or answered by script leaves its reply unanswered: it then answers an
  // empty text.
  if (!app_.webview(webview)) return;
  auto report = [&](const std::string& message) { (void)evaluate(webview, "console.error(" + js(message) + ")"); };
  if (text.size() > kMaxRequestBody) return report(tooLargeText("the message"));
  // A document whose address does not parse cannot be classified: drop its message.
  if (!access_.parses(documentUrl)) return;

  MessageCall answer;
  answer.webview = webview;
  answer.document = app_.document(webview);
  answer.documentUrl = documentUrl;
  answer.reply = std::move(reply);
  // The head first: the key and the access table decide before the call's arguments are read.
  bool onWorkers = false;
  std::string command;
  {
    // A page the access table grants nothing has its head looked for at the text's start
    // only: the bridge's own page end writes the head first, and what such a page sends
    // deserves no more reading than that.
    std::string_view readable = text;
    const bool cut = readable.size() > kForeignHeadLimit && !access_.grantsAnything(documentUrl);
    if (cut) readable = readable.substr(0, kForeignHeadLimit);
    const std::string headTooFar = "the message's cmd, callback, error and " + std::string(protocol::invokeKeyField) +
                                   " must come within its first " + std::to_string(kForeignHeadLimit >> 10) + " KiB";
    MessageHead head;
    try {
      head = readMessageHead(readable, {"cmd", "callback", "error", protocol::invokeKeyField});
    } catch (const Json::parse_error& e) {
      return report(cut && e.byte >= readable.size() ? headTooFar : std::string(e.what()));
    } catch (const Json::exception& e) { return report(e.what()); }
    if (cut && !head.stopped) return report(headTooFar);
    if (auto failure = messageFieldsFailure(head.value, !head.stopped)) return report(*failure);
    InvokeRequest call;
    call.command = head.value["cmd"].get<std::string>();
    call.callback = head.value["callback"].get<uint32_t>();
    call.error = head.value["error"].get<uint32_t>();
    call.invokeKey = head.value[protocol::invokeKeyField].get<std::string>();
    call.origin = documentUrl;
    answer.callback = call.callback;
    answer.error = call.error;
    PageCall page =
        admit(webview, std::move(call), [this, answer](InvokeResponse r) { answerMessage(answer, std::move(r)); });
    if (!page.resolver) return;
    if (auto refusal = access_.refusal(page.request.command, page.window, page.webview, page.request.origin))
      return page.resolver->reject(*refusal);
    onWorkers = runsOnWorkers(page.request.command);
    command = std::move(page.request.command);
  }

  // A command that runs on the workers has its message read there too.
  if (onWorkers) {
    runtime_.spawn([this, text = std::move(text), documentUrl = std::move(documentUrl), answer, command]() mutable {
      readMessage(std::move(text), std::move(documentUrl), std::move(answer), command);
    });
    return;
  }
  readMessage(std::move(text), std::move(documentUrl), std::move(answer), command);
}

void Bridge::readMessage(std::string text, std::string documentUrl, MessageCall answer,
                         const std::string& allowedCommand) {
  auto report = [&](const std::string& message) {
    (void)evaluate(answer.webview, "console.error(" + js(message) + ")");
  };
  Json message;
  bool compactBytes = false;
  try {
    // The call's own arguments are the members of `payload`: long ones may stay text.
    auto body = readJsonBody(text, 2);
    message = std::move(body.value);
    compactBytes = body.compactBytes;
  } catch (const Json::exception& e) { return report(e.what()); }
  std::string().swap(text);
  // Only the call's arguments stay compact: the fields of the message are read here as values.
  if (compactBytes && message.is_object())
    for (auto& [name, value] : message.items())
      if (name != "payload") expandCompactBytes(value);
  if (auto failure = messageFieldsFailure(message, true)) return report(*failure);
  InvokeRequest call;
  if (auto options = message.find("options"); options != message.end() && options->is_object()) {
    if (auto it = options->find("headers"); it != options->end() && it->is_object())
      for (const auto& [name, value] : it->items()) call.headers.emplace_back(name, value.get<std::string>());
    if (auto it = options->find("customProtocolIpcBlocked"); it != options->end() && it->is_boolean())
      answer.blocked = it->get<bool>();
  }
  call.command = message["cmd"].get<std::string>();
  call.callback = message["callback"].get<uint32_t>();
  call.error = message["error"].get<uint32_t>();
  call.body = std::move(message["payload"]);
  call.compactBytes = compactBytes;
  call.invokeKey = message[protocol::invokeKeyField].get<std::string>();
  call.origin = std::move(documentUrl);
  answer.callback = call.callback;
  answer.error = call.error;
  answer.isFetch = call.command == protocol::channelFetchCommand;
  const std::string webview = answer.webview;
  const uint64_t document = answer.document;
  PageCall page = admit(
      webview, std::move(call), [this, answer](InvokeResponse r) { answerMessage(answer, std::move(r)); }, document);
  if (!page.resolver) return;
  // The head's command was let through already; another one (a member given twice) is asked anew.
  if (page.request.command != allowedCommand)
    if (auto refusal = access_.refusal(page.request.command, page.window, page.webview, page.request.origin))
      return page.resolver->reject(*refusal);
  dispatch(page);
}

namespace {

// The reply channel's text for a JSON answer: "[callback id, value]", which the page's end
// reads with JSON.parse, as it reads the custom protocol's JSON answers.
std::string replyText(uint32_t callback, std::string_view jsonText) {
  std::string text;
  text.reserve(jsonText.size() + 16);
  text += '[';
  text += std::to_string(callback);
  if (!jsonText.empty()) {
    text += ',';
    text += jsonText;
  }
  text += ']';
  return text;
}

}  // namespace

void Bridge::answerMessage(const MessageCall& call, InvokeResponse response) {
  const std::string& webview = call.webview;
  const uint32_t callback = call.callback, error = call.error;
  const bool blocked = call.blocked, isFetch = call.isFetch;
  MessageReply* reply = call.reply.get();
  // Answers by script get their value written straight into the script: a long one is never
  // copied twice.
  auto answerJson = [&](uint32_t id) {
    std::string script = callbackScriptHead(id, response.data.size() + response.data.size() / 16 + 16);
    appendCallbackValue(script, response.data);
    script += ')';
    (void)evaluate(webview, std::move(script));
  };
  switch (response.kind) {
    case InvokeResponse::Kind::Error:
      if (reply) return reply->reply(replyText(error, response.data));
      answerJson(error);
      return;
    case InvokeResponse::Kind::Json:
      if (!blocked && !isFetch && !response.data.empty() && (response.data[0] == '{' || response.data[0] == '[')) {
        Channel channel(*this, webview, {call.document, originOf(call.documentUrl)}, callback, false);
        (void)channel.send({ChannelPayload::Kind::Json, std::move(response.data)});
      } else if (reply) {
        reply->reply(replyText(callback, response.data));
      } else {
        answerJson(callback);
      }
      return;
    case InvokeResponse::Kind::Raw:
      if (!blocked && !isFetch) {
        Channel channel(*this, webview, {call.document, originOf(call.documentUrl)}, callback, false);
        (void)channel.send({ChannelPayload::Kind::Raw, std::move(response.data)});
      } else {
        std::string script = callbackScriptHead(callback, 0);
        appendByteArrayValue(script, response.data);
        script += ')';
        (void)evaluate(webview, std::move(script));
      }
      return;
  }
}

// ---------------------------------------------------------------- common handling

PageCall Bridge::admit(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer,
                       std::optional<uint64_t> document) {
  PageCall call;
  // The key first: a request without this run's key is never answered.
  if (!constantTimeEquals(request.invokeKey, invokeKey_)) {
    std::fputs("hlasivo: dropped a page request whose invoke key does not match this run's key\n", stderr);
    return call;
  }
  call.app = &app_;
  call.webview = webview;
  call.window = app_.windowOfWebview(webview);
  call.document = document ? *document : app_.document(webview);
  call.request = std::move(request);
  call.resolver = std::make_shared<InvokeResolver>(std::move(answer));
  return call;
}

void Bridge::handleInvoke(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer) {
  PageCall call = admit(webview, std::move(request), std::move(answer));
  if (!call.resolver) return;
  if (auto refusal = access_.refusal(call.request.command, call.window, call.webview, call.request.origin)) {
    call.resolver->reject(*refusal);
    return;
  }
  dispatch(call);
}

void Bridge::dispatch(PageCall& call) {
  std::string_view command = call.request.command;
  if (command.rfind("plugin:", 0) == 0) {
    std::string_view rest = command.substr(7);
    std::string_view family = rest.substr(0, rest.find('|'));
    std::string_view name = bareCommandName(command);
    auto it = families_.find(family);
    if (it == families_.end()) return call.resolver->reject("plugin " + std::string(family) + " not found");
    if (!it->second->handle(name, call)) call.resolver->reject("Command " + std::string(name) + " not found");
    return;
  }
  const auto& handler = app_.pageCommandHandler();
  if (!handler || !handler(call)) call.resolver->reject("Command " + std::string(command) + " not found");
}

}  // namespace hlasivo
