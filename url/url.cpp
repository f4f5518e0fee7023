// URL: the URL record. Special schemes and their default ports, parsing an absolute URL,
// the URL serializer, the component accessors of a browser's URL object, and the origin.
#include "url/url.h"

#include "url/percent.h"
#include "url/url_internal.h"

namespace hlasivo::url {

// URL: special scheme.
bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// URL: default port.
std::optional<uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// URL: URL parser (without a base URL). The input is read as UTF-8 with U+FFFD for invalid
// bytes; leading and trailing C0 controls and spaces, and all tabs and newlines, are removed.
Result<Url> Url::parse(std::string_view raw) {
  std::string input = utf8Lossy(raw);
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = detail::removeTabsAndNewlines(std::string_view(input).substr(begin, end - begin));

  Url url;
  if (auto status = detail::basicUrlParse(std::move(input), url, std::nullopt); !status)
    return makeError("invalid URL: " + status.error().message);
  url.serialize();
  return url;
}

// URL: URL serializer.
void Url::serialize() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (hasCredentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host_->serialized;
    if (port_) out += ":" + std::to_string(*port_);
  }
  if (!host_ && !opaquePath_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  href_ = std::move(out);
}

std::string Url::host() const {
  if (!host_) return "";
  return port_ ? host_->serialized + ":" + std::to_string(*port_) : host_->serialized;
}

std::string Url::hostname() const { return host_ ? host_->serialized : ""; }

std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

// URL: URL path serializer.
std::string Url::pathname() const {
  if (opaquePath_) return *opaquePath_;
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}

std::string Url::search() const { return (query_ && !query_->empty()) ? "?" + *query_ : ""; }

std::string Url::hash() const { return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : ""; }

// URL: origin (serialized).
std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
    return scheme_ + "://" + host();
  return "null";
}

}  // namespace hlasivo::url
