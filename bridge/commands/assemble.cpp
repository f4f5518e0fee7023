/*
 * Builds the bridge and connects it to the application: custom-scheme requests and host messages
 * are both forwarded to it, then the command families and window events are attached.
 */
#include "bridge/commands/assemble.h"

#include "bridge/bridge.h"
#include "bridge/commands/commands.h"
#include "bridge/commands/event_family.h"
#include "bridge/commands/fetch_family.h"
#include "bridge/invoke_key.h"
#include "ground/protocol.h"

namespace hlasivo {

Result<std::shared_ptr<Bridge>> assembleShell(Application& app) {
  // The key comes first because the Bridge constructor takes it; on failure the application has
  // not been touched yet.
  auto key = makeInvokeKey(app.shell());
  if (!key) return key.error();
  auto bridge = std::make_shared<Bridge>(app, std::move(key).value());
  // The handlers below hold this plain pointer, not a share of ownership, so the bridge must
  // outlive them.
  Bridge* b = bridge.get();
  app.addExtension(bridge);
  app.registerScheme(protocol::ipcScheme,
                     [b](Application&, const std::string& webview, HttpRequest request, ResponderPtr responder) {
                       b->handleProtocolRequest(webview, std::move(request), std::move(responder));
                     });
  app.setHostMessageHandler(
      [b](Application&, const std::string& webview, std::string text, std::string url, MessageReplyPtr reply) {
        b->handleMessage(webview, std::move(text), std::move(url), std::move(reply));
      });
  addFetchFamily(*b);
  addEventFamily(*b);
  attachWindowEvents(app, *b);
  addCommandFamilies(*b);
  return bridge;
}

}  // namespace hlasivo
