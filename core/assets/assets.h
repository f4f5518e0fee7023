// The local asset scheme: the tiny web site carried inside the executable (the start page and
// the logo) and the handler that serves it to every web view under the scheme's own origin.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ground/http.h"
#include "ground/result.h"

namespace hlasivo::assets {

// One entry of the asset table: an absolute path key ("/index.html") and the file as a brotli stream.
struct StoredAsset {
  std::string_view key;
  std::span<const unsigned char> stored;
};
using AssetTable = std::span<const StoredAsset>;

// The table linked into the executable at build time: every file of web/, immutable.
AssetTable embeddedTable();

// A file ready to be served. `mediaType` always names a static string.
struct Asset {
  std::string body;
  std::string_view mediaType;
};

// The content stored under `key` (compared byte for byte), decompressed, in a fresh buffer. The
// embedded table's files stay decoded after their first request (up to a size).
// Absent keys and values that fail to decompress give nothing.
std::optional<std::string> find(std::string_view key, AssetTable table = embeddedTable());

// The path part of a request address: the text after the scheme's own origin
// ("hlasivo://localhost"), without query and fragment; empty for any other address.
std::string_view pathFromAddress(std::string_view address);

// The table key for a candidate path: split at "/" and "\", empty and "." segments dropped,
// ".." kept, joined behind a leading "/".
std::string formKey(std::string_view candidate);

// The media type of a file served under `path`: by its leading bytes, then by the path's extension.
std::string_view mediaTypeFor(std::string_view path, std::string_view content);

// Resolves a request path to a file, falling back to "{path}.html", "{path}/index.html" and
// finally the start page. Fails with "asset not found: {path}" only when none of them exists.
Result<Asset> lookup(std::string_view path, AssetTable table = embeddedTable());

// Answers one request of the scheme. `allowOrigin` is the origin of the web view's first address;
// it goes into "Access-Control-Allow-Origin" of every answer. Only the request's address is read.
HttpResponse serve(const HttpRequest& request, std::string_view allowOrigin, AssetTable table = embeddedTable());

}  // namespace hlasivo::assets
