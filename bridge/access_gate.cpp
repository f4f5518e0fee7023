#include "bridge/access_gate.h"

#include "config/access_table.h"
#include "core/application.h"

namespace hlasivo {

namespace {

access::LocalContent localContentOf(const Application& app) {
  return const_cast<Application&>(app).shell().protocolStyle() == ProtocolStyle::Scheme
             ? access::LocalContent::customScheme()
             : access::LocalContent::schemeSubdomain();
}

}  // namespace

bool isLocalOrigin(const Application& app, std::string_view originUrl) {
  auto address = url::Url::parse(originUrl);
  return address && access::isLocalAddress(*address, localContentOf(app));
}

std::optional<std::string> accessRefusal(const Application& app, std::string_view command, std::string_view window,
                                         std::string_view webview, std::string_view originUrl) {
  auto address = url::Url::parse(originUrl);
  if (!address) return access::notAllowedMessage(command);
  auto origin = access::classifyOrigin(*address, localContentOf(app));
  auto permit = access::checkCall(app.config().accessTable, access::PageCall{command, window, webview, origin});
  if (!permit) return permit.error().message;
  return std::nullopt;
}

}  // namespace hlasivo
