#include "core/assets/assets.h"

#include "url/percent.h"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ground/protocol.h"
#include "core/assets/sniff.h"

namespace hlasivo::assets {

namespace {

// Decodes one brotli stream completely, straight into the buffer that becomes the body. The buffer
// starts at the stored size, which a file kept in brotli's uncompressed form fits exactly; it
// doubles when a compressible file needs more. The decoder's window is allocated once at the
// stream's declared size: growing it step by step costs a large file many times a plain copy.
std::optional<std::string> decompress(std::span<const unsigned char> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  BrotliDecoderSetParameter(decoder.get(), BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);

  std::string out;
  out.resize(stored.size() < 64 ? 64 : stored.size());
  std::size_t produced = 0;
  std::size_t availableIn = stored.size();
  const std::uint8_t* nextIn = stored.data();
  for (;;) {
    std::size_t availableOut = out.size() - produced;
    std::uint8_t* nextOut = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    produced = out.size() - availableOut;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was given
      case BROTLI_DECODER_RESULT_ERROR:
      default: return std::nullopt;
    }
  }
}

// Files of the embedded table up to this size stay decoded after their first request: the table
// never changes, and decoding a file that brotli shrank (the logo) costs hundreds of times a copy
// of it. Larger files are decoded for each request, so that none is held twice in memory.
constexpr std::size_t kKeepDecodedUpTo = 256 * 1024;

std::optional<std::string> decodedEmbedded(const StoredAsset& entry) {
  static std::mutex mutex;
  static std::unordered_map<const StoredAsset*, std::string> decoded;
  {
    std::lock_guard lock(mutex);
    if (auto it = decoded.find(&entry); it != decoded.end()) return it->second;
  }
  std::optional<std::string> body = decompress(entry.stored);
  if (body && body->size() <= kKeepDecodedUpTo) {
    std::lock_guard lock(mutex);
    decoded.emplace(&entry, *body);
  }
  return body;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view mediaTypeByExtension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry table[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Entry& e : table)
    if (e.ext == ext) return e.type;
  return "text/html";
}

}  // namespace

std::optional<std::string> find(std::string_view key, AssetTable table) {
  const AssetTable embedded = embeddedTable();
  for (const StoredAsset& entry : table) {
    if (entry.key != key) continue;
    if (table.data() == embedded.data()) return decodedEmbedded(entry);
    return decompress(entry.stored);
  }
  return std::nullopt;
}

std::string_view pathFromAddress(std::string_view address) {
  const std::size_t cut = address.find_first_of("?#");
  if (cut != std::string_view::npos) address = address.substr(0, cut);
  const std::string_view scheme = protocol::assetScheme;
  constexpr std::string_view separator = "://";
  constexpr std::string_view host = "localhost";
  if (address.size() < scheme.size() + separator.size() + host.size() || address.substr(0, scheme.size()) != scheme ||
      address.substr(scheme.size(), separator.size()) != separator ||
      address.substr(scheme.size() + separator.size(), host.size()) != host)
    return {};
  return address.substr(scheme.size() + separator.size() + host.size());
}

std::string formKey(std::string_view candidate) {
  std::string key;
  key.reserve(candidate.size() + 1);
  std::size_t start = 0;
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    const std::string_view segment = candidate.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::string_view mediaTypeFor(std::string_view path, std::string_view content) {
  if (!endsWith(path, ".svg")) {
    const std::string_view sniffed = sniffMediaType(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return mediaTypeByExtension(path);
}

Result<Asset> lookup(std::string_view rawPath, AssetTable table) {
  if (!rawPath.empty() && rawPath.back() == '/') rawPath.remove_suffix(1);
  std::string path = url::percentDecode(rawPath);
  if (path.empty()) {
    path = "index.html";
  } else {
    std::size_t first = 0;
    (void)url::decodeUtf8At(path, first);  // valid text now: one whole character
    path.erase(0, first);
  }

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    const std::string key = formKey(candidate);
    std::optional<std::string> content = find(key, table);
    if (!content) continue;
    if (endsWith(key, ".html") && !url::isValidUtf8(*content)) *content = url::utf8Lossy(*content);
    const std::string_view type = mediaTypeFor(path, *content);
    return Asset{std::move(*content), type};
  }
  return makeError("asset not found: " + path);
}

HttpResponse serve(const HttpRequest& request, std::string_view allowOrigin, AssetTable table) {
  HttpResponse response;
  Result<Asset> asset = lookup(pathFromAddress(request.url), table);
  if (asset) {
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin);
    response.headers.emplace_back("Content-Type", asset->mediaType);
    response.body = std::move(asset->body);
  } else {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin);
    response.body = asset.error().message;
  }
  return response;
}

}  // namespace hlasivo::assets
