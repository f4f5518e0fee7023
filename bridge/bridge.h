// The page bridge, shell side: the "ipc" custom protocol and the message transport, request
// decoding, the invoke-key and access checks, dispatch to the command families or to the
// program's own handler, and the answers back to the page.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/access_gate.h"
#include "bridge/callback_scripts.h"
#include "bridge/channels.h"
#include "bridge/events.h"
#include "bridge/invoke.h"
#include "bridge/runtime.h"
#include "core/application.h"

namespace hlasivo {

// A family of page commands reached as "plugin:{family}|{command}".
class CommandFamily {
 public:
  virtual ~CommandFamily() = default;
  // Takes the call and answers it (now or later, from any thread); false when the family
  // has no such command. Called on the main thread, except for the commands below.
  virtual bool handle(std::string_view command, PageCall& call) = 0;
  // Whether the command runs on the bridge's worker threads: then its call is read there too
  // (its body parsed), and `handle` is called there.
  virtual bool runsOnWorkers(std::string_view command) const {
    (void)command;
    return false;
  }
};

class Bridge final : public WebviewExtension {
 public:
  Bridge(Application& app, std::string invokeKey);
  ~Bridge() override;

  Application& app() { return app_; }
  Runtime& runtime() { return runtime_; }
  PayloadStores& payloads() { return payloads_; }
  EventHub& events() { return events_; }

  void addFamily(std::string name, std::shared_ptr<CommandFamily> family);

  // Evaluates a script in a web view's main document: at once on the main thread, else
  // posted to it. Fails when the web view is gone (on the main thread: also when the
  // engine refuses the script).
  Status evaluate(const std::string& webview, std::string script);

  // The script that hands `value` (a JavaScript expression) to a page callback.
  std::string callbackScript(uint32_t id, std::string_view value) const;
  // Its start, room made for a value of `valueSize` bytes: the value and ")" follow.
  std::string callbackScriptHead(uint32_t id, size_t valueSize) const;
  // Expression that reaches the bridge object: window['{name}'].
  const std::string& bridgeExpression() const { return bridgeExpression_; }

  // The three entry points.
  void handleProtocolRequest(const std::string& webview, HttpRequest request, ResponderPtr responder);
  // A message of the message transport; where the engine has a reply channel (`reply`), the
  // answers that are JSON go back through it, as the text "[callback id, value]".
  void handleMessage(const std::string& webview, std::string text, std::string documentUrl, MessageReplyPtr reply);
  // Common handling of a decoded call; `answer` receives the response (never called for a
  // request that is dropped).
  void handleInvoke(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer);

  // WebviewExtension
  void prepareWebview(Application& app, const std::string& window, const std::string& webview,
                      WebviewSetup& setup) override;
  void webviewClosed(Application& app, const std::string& webview) override;
  void documentCreated(Application& app, const std::string& webview) override;

  // The start-up scripts of one web view, in order.
  std::vector<std::string> initScripts(const std::string& window, const std::string& webview) const;

 private:
  // What answering a call of the message transport needs to know of it.
  struct MessageCall {
    std::string webview;
    uint64_t document = 0;    // the calling document's number
    std::string documentUrl;  // and its address
    uint32_t callback = 0, error = 0;
    bool blocked = false;  // the page's custom protocol failed: nothing comes through a channel
    bool isFetch = false;
    std::shared_ptr<MessageReply> reply;  // the engine's reply channel, if any
  };
  void answerMessage(const MessageCall& call, InvokeResponse response);
  // How much of a custom-protocol request's body to read: none unless the call may run.
  size_t protocolBodyLimit(const std::string& window, const std::string& webview, const std::string& url,
                           const HeaderList& headers);
  // Reads a message whose head was let through (the access table allowed `allowedCommand`),
  // and runs its call.
  void readMessage(std::string text, std::string documentUrl, MessageCall answer, const std::string& allowedCommand);
  // A call with this run's key, bound to its web view, window and document, ready for the
  // access check; one without it is dropped, and the call has no resolver.
  // `document`: the web view's document when the call came, where that was not now.
  PageCall admit(const std::string& webview, InvokeRequest request, InvokeResolver::Sink answer,
                 std::optional<uint64_t> document = std::nullopt);
  // Called on the main thread, or on a worker for a command that runs on the workers.
  void dispatch(PageCall& call);
  bool runsOnWorkers(std::string_view command) const;
  // The body of a custom-protocol call into `request`; the failure text, if any.
  static std::optional<std::string> readProtocolBody(InvokeRequest& request, const std::string& contentType,
                                                     std::string body);
  uint32_t randomDataId() const;

  Application& app_;
  const std::string invokeKey_;
  std::string bridgeExpression_;
  std::string bytesDecoder_;                   // the page's function that makes base64 text the array of numbers
  std::vector<std::string> commonScripts_[2];  // before and after the per-web-view metadata script
  std::map<std::string, std::shared_ptr<CommandFamily>, std::less<>> families_;
  AccessGate access_;
  PayloadStores payloads_{[this] { return randomDataId(); }};
  EventHub events_{*this};
  // Last: its workers finish before anything they use goes away.
  Runtime runtime_;
};

// The largest request body (custom protocol) and message text (message transport) a page
// may send: a call's arguments as JSON, a byte argument of 10 MiB written as its digits
// included. A longer one is refused unread.
inline constexpr size_t kMaxRequestBody = size_t(64) << 20;
// How far into a message from a page that the access table grants nothing its head (command,
// ids, key) is looked for.
inline constexpr size_t kForeignHeadLimit = size_t(64) << 10;

// The failure text of a body or message above kMaxRequestBody ("the request body", "the message").
std::string tooLargeText(const char* what);

}  // namespace hlasivo
