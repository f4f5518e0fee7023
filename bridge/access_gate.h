// The bridge's view of the access table: whether a call may run, and whether its page is local.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hlasivo {

class Application;

// Whether the calling page is served by the shell itself.
bool isLocalOrigin(const Application& app, std::string_view originUrl);

// The refusal text for a call the access table does not let through, or nothing.
std::optional<std::string> accessRefusal(const Application& app, std::string_view command, std::string_view window,
                                         std::string_view webview, std::string_view originUrl);

}  // namespace hlasivo
