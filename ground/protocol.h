// Names shared between the page-side scripts and the shell-side handlers of the bridge.
// They travel only between our own scripts and handlers; each is spelled here and only here.
#pragma once

namespace hlasivo::protocol {

// Custom protocol carrying page calls, and the local asset scheme.
inline constexpr const char* ipcScheme = "ipc";
inline constexpr const char* assetScheme = "hlasivo";

// Request and response headers of the custom-protocol transport.
inline constexpr const char* callbackHeader = "Hlasivo-Callback";
inline constexpr const char* errorHeader = "Hlasivo-Error";
inline constexpr const char* invokeKeyHeader = "Hlasivo-Invoke-Key";
inline constexpr const char* responseKindHeader = "Hlasivo-Response";
inline constexpr const char* channelIdHeader = "Hlasivo-Channel-Id";

// The answer to a custom-protocol call that came without its Origin header, which the access
// table judges it by. An engine that leaves the header out can never carry calls this way:
// the page's bridge sends by message from then on.
inline constexpr const char* missingOriginText = "missing Origin header";

// Field of a message-transport text that carries the invoke key.
inline constexpr const char* invokeKeyField = "__invokeKey";

// Reserved command that fetches a parked result-channel payload (30 characters).
inline constexpr const char* channelFetchCommand = "plugin:__hlasivo_channel|fetch";

// Prefix of a page-created channel argument.
inline constexpr const char* channelPrefix = "__CHANNEL__:";

}  // namespace hlasivo::protocol

namespace hlasivo::protocol {

// Attribute that marks page elements acting as the frameless window's caption.
inline constexpr const char* dragRegionAttribute = "data-hlasivo-drag-region";

}  // namespace hlasivo::protocol
