/*
 * Connects a web view's page to the program's commands. Start scripts rendered once at
 * construction are handed to each web view before it opens, along with the call scheme and a limit
 * on request bodies. A page's call is then admitted by its key, checked against the access table
 * and passed to a command family or the application's own handler. Answers go through the call's
 * resolver, while scripts for a page are evaluated on the main thread. Families are looked up by
 * name in one map, so a family must be added before calls to it can succeed.
 */
#include "bridge/bridge.h"

#include <cstdio>
#include <random>

#include "bridge/access_gate.h"
#include "bridge/args.h"
#include "bridge/callback_scripts.h"
#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "ground/protocol.h"
#include "hlasivo/build_settings.h"

namespace hlasivo {

// The shift turns bytes into whole MiB, rounding down: 3145728 >> 20 gives 3.
std::string tooLargeText(const char* what) {
  return std::string(what) + " is larger than " + std::to_string(kMaxRequestBody >> 20) + " MiB";
}

// The decoder's expression is built from bridgeExpression_, so that member must be declared before
// bytesDecoder_ in the class.
Bridge::Bridge(Application& app, std::string invokeKey)
    : app_(app),
      invokeKey_(std::move(invokeKey)),
      bridgeExpression_("window[" + jsString(build::bridgeObject) + "]"),
      bytesDecoder_(bridgeExpression_ + ".bytesFromBase64"),
      access_(app) {
  const bool windows = std::string_view(app.shell().osName()) == "windows";
  // Values made with jsString go in as quoted literals, so the templates must not add quotes of
  // their own. The freeze_prototype value is a bare statement, or nothing when the setting is off.
  std::map<std::string, std::string> values = {
      {"bridge", jsString(build::bridgeObject)},
      {"env_flag", jsString(build::envFlag)},
      {"ipc_key_hook", jsString(build::ipcKeyHook)},
      {"event_internals", jsString(build::eventInternals)},
      {"os_name", jsString(app.shell().osName())},
      {"protocol_scheme", jsString("http")},
      {"fetch_command", jsString(protocol::channelFetchCommand)},
      {"callback_header", jsString(protocol::callbackHeader)},
      {"error_header", jsString(protocol::errorHeader)},
      {"missing_origin", jsString(protocol::missingOriginText)},
      {"key_header", jsString(protocol::invokeKeyHeader)},
      {"response_header", jsString(protocol::responseKindHeader)},
      {"key_field", jsString(protocol::invokeKeyField)},
      {"invoke_key", jsString(invokeKey_)},
      {"freeze_prototype", app.config().security.freezeObjectPrototype ? "Object.freeze(Object.prototype);" : ""},
      {"path_sep", jsString(windows ? "\\" : "/")},
      {"path_delimiter", jsString(windows ? ";" : ":")},
      {"drag_attribute", jsString(protocol::dragRegionAttribute)},
  };
  // The body encoder is spliced into the transport script, rendered like the rest.
  values["encode"] = page_scripts::render(page_scripts::encode, values);
  // Rendered once per run; only the metadata script differs between web views.
  commonScripts_[0] = {page_scripts::render(page_scripts::init, values),
                       page_scripts::render(page_scripts::transport, values)};
  // This second group runs after the metadata script, which initScripts puts between the two.
  commonScripts_[1] = {page_scripts::render(page_scripts::core, values),
                       page_scripts::render(page_scripts::families, values)};
}

Bridge::~Bridge() = default;

// A second family added under the same name replaces the first.
void Bridge::addFamily(std::string name, std::shared_ptr<CommandFamily> family) {
  families_[std::move(name)] = std::move(family);
}

std::vector<std::string> Bridge::initScripts(const std::string& window, const std::string& webview) const {
  std::vector<std::string> scripts = commonScripts_[0];
  scripts.push_back(page_scripts::render(page_scripts::metadata, {{"bridge", jsString(build::bridgeObject)},
                                                                  {"window_label", jsString(window)},
                                                                  {"webview_label", jsString(webview)}}));
  scripts.insert(scripts.end(), commonScripts_[1].begin(), commonScripts_[1].end());
  return scripts;
}

// Adds to what the setup already holds, so scripts placed there earlier keep their place ahead of
// the bridge's.
void Bridge::prepareWebview(Application&, const std::string& window, const std::string& webview, WebviewSetup& setup) {
  auto scripts = initScripts(window, webview);
  setup.initScripts.insert(setup.initScripts.end(), scripts.begin(), scripts.end());
  setup.schemes.push_back(protocol::ipcScheme);
  payloads_.open(webview);
  // The body of an "ipc" request is read only when the call may run: it carries this run's
  // key and the access table lets its page call its command. Then it is read up to the limit.
  auto previous = std::move(setup.bodyLimit);
  // The labels and the earlier limit are captured by value because the function is called after
  // this method has returned.
  setup.bodyLimit = [this, previous, window, webview](const std::string& scheme, const std::string& url,
                                                      const HeaderList& headers) -> size_t {
    // Other schemes keep the limit set before, or have none (SIZE_MAX) if there was none.
    if (scheme != protocol::ipcScheme) return previous ? previous(scheme, url, headers) : SIZE_MAX;
    return protocolBodyLimit(window, webview, url, headers);
  };
  setup.trustsDocument = [this](const std::string& url) { return access_.grantsAnything(url); };
}

void Bridge::webviewClosed(Application&, const std::string& webview) {
  payloads_.drop(webview);
  events_.dropWebview(webview);
}

void Bridge::documentCreated(Application& app, const std::string& webview) {
  payloads_.documentCreated(webview, app.document(webview));
}

// Any 32-bit value can come out, zero included, and nothing here checks it against ids in use. The
// fallback device is one per thread, so threads need no lock for it.
uint32_t Bridge::randomDataId() const {
  uint32_t id = 0;
  if (app_.shell().os().randomBytes({reinterpret_cast<uint8_t*>(&id), sizeof id})) return id;
  static thread_local std::random_device fallback;
  return fallback();
}

// Off the main thread, success means only that the web view was known when the script was queued;
// a later failure is not reported.
Status Bridge::evaluate(const std::string& webview, std::string script) {
  if (app_.shell().onMainThread()) {
    NativeWebview* view = app_.webview(webview);
    if (!view) return makeError("webview not found");
    return view->evaluateScript(script);
  }
  if (app_.windowOfWebview(webview).empty()) return makeError("webview not found");
  app_.shell().post([this, webview, script = std::move(script)] {
    // Looked up again here, since the web view may have closed while the task waited.
    if (NativeWebview* view = app_.webview(webview)) (void)view->evaluateScript(script);
  });
  return {};
}

bool Bridge::runsOnWorkers(std::string_view command) const {
  if (command.rfind("plugin:", 0) != 0) return false;
  std::string_view rest = command.substr(7);
  // Without a '|', find gives npos and the whole rest is taken as the family name.
  auto it = families_.find(rest.substr(0, rest.find('|')));
  return it != families_.end() && it->second->runsOnWorkers(bareCommandName(command));
}

// Leaves the call open for the caller to add the value and the closing parenthesis. The 32 spare
// bytes cover the fixed text and the id: 13 for ".runCallback(", up to 10 digits, 2 for the comma
// and space, 1 for the parenthesis, 26 in all.
std::string Bridge::callbackScriptHead(uint32_t id, size_t valueSize) const {
  std::string script;
  script.reserve(bridgeExpression_.size() + valueSize + 32);
  script += bridgeExpression_;
  script += ".runCallback(";
  script += std::to_string(id);
  script += ", ";
  return script;
}

// The value goes in unquoted, so it must already be a JavaScript expression: id 7 with null ends
// in ".runCallback(7, null)".
std::string Bridge::callbackScript(uint32_t id, std::string_view value) const {
  std::string script = callbackScriptHead(id, value.size());
  script += value;
  script += ")";
  return script;
}

// ---------------------------------------------------------------- common handling

PageCall Bridge::admit(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer,
                       std::optional<uint64_t> document) {
  // Returned without a resolver when the key does not match, which is how callers tell a dropped
  // request from an admitted one.
  PageCall call;
  // The key first: a request without this run's key is never answered.
  if (!constantTimeEquals(request.invokeKey, invokeKey_)) {
    std::fputs("hlasivo: dropped a page request whose invoke key does not match this run's key\n", stderr);
    return call;
  }
  call.app = &app_;
  call.webview = webview;
  call.window = app_.windowOfWebview(webview);
  // A caller that knows which document sent the request passes it; otherwise the web view's
  // current one is taken.
  call.document = document ? *document : app_.document(webview);
  call.request = std::move(request);
  call.resolver = std::make_shared<InvokeResolver>(std::move(answer));
  return call;
}

void Bridge::handleInvoke(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer) {
  PageCall call = admit(webview, std::move(request), std::move(answer));
  if (!call.resolver) return;
  // The window label comes from the application rather than from the request, so a page cannot
  // choose the window it is judged by.
  if (auto refusal = access_.refusal(call.request.command, call.window, call.webview, call.request.origin)) {
    call.resolver->reject(*refusal);
    return;
  }
  dispatch(call);
}

// Expects a call that has passed the access check, as none is made here. For "plugin:event|emit"
// the rest is "event|emit", the family "event" and the name "emit".
void Bridge::dispatch(PageCall& call) {
  std::string_view command = call.request.command;
  if (command.rfind("plugin:", 0) == 0) {
    std::string_view rest = command.substr(7);
    std::string_view family = rest.substr(0, rest.find('|'));
    std::string_view name = bareCommandName(command);
    auto it = families_.find(family);
    if (it == families_.end()) return call.resolver->reject("plugin " + std::string(family) + " not found");
    // A false result means the family does not know the name, so it must not have answered the
    // call itself.
    if (!it->second->handle(name, call)) call.resolver->reject("Command " + std::string(name) + " not found");
    return;
  }
  const auto& handler = app_.pageCommandHandler();
  if (!handler || !handler(call)) call.resolver->reject("Command " + std::string(command) + " not found");
}

}  // namespace hlasivo
