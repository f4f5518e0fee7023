// WHATWG URL parsing of absolute URLs, and the host and percent-encoding pieces that URL
// patterns reuse. Inputs are UTF-8; invalid UTF-8 in an input is read as U+FFFD first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/result.h"

namespace hlasivo::url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  std::string serialized;  // "example.com", "192.0.2.1", "[2001:db8::1]", ""
  bool operator==(const Host&) const = default;
};

// The percent-encode sets of the URL Standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };

// Percent-encodes every byte of `input` that the set names (all bytes above 0x7E are in
// every set); other bytes are copied.
std::string percentEncode(std::string_view input, EncodeSet set);

// True for http, https, ws, wss, ftp and file.
bool isSpecialScheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for the special schemes that have one; nothing otherwise.
std::optional<uint16_t> defaultPort(std::string_view scheme);

// The host parser: "[...]" is an IPv6 address; with `isOpaque` (hosts of non-special
// URLs) the text is checked and percent-encoded; otherwise it is percent-decoded, put
// through IDNA (UTS #46, non-transitional) and read as IPv4 when it ends in a number.
Result<Host> parseHost(std::string_view input, bool isOpaque);

class Url {
 public:
  // Parses an absolute URL. Fails with a short reason on anything the standard rejects
  // and on relative references (there is no base URL).
  static Result<Url> parse(std::string_view input);

  // Component accessors, with the values that a browser's URL object reports.
  const std::string& href() const { return href_; }
  std::string protocol() const { return scheme_ + ":"; }  // "https:"
  const std::string& scheme() const { return scheme_; }   // "https"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // hostname plus ":port" when there is a port
  std::string hostname() const;  // "" when there is no host
  std::string port() const;      // "" when absent or the scheme's default
  std::string pathname() const;
  std::string search() const;  // "?query", or "" when the query is empty or absent
  std::string hash() const;    // "#fragment", or "" when empty or absent
  std::string origin() const;  // "scheme://host[:port]", or "null" for opaque origins

  // The record itself.
  bool isSpecial() const { return isSpecialScheme(scheme_); }
  const std::optional<Host>& hostRecord() const { return host_; }
  std::optional<uint16_t> portNumber() const { return port_; }
  bool hasOpaquePath() const { return opaquePath_.has_value(); }
  const std::vector<std::string>& pathSegments() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool hasCredentials() const { return !username_.empty() || !password_.empty(); }

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class Parser;
  friend std::string canonicalPathname(std::string_view input);
  void serialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaquePath_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// Canonical forms that URL patterns give their fixed text, each as the URL Standard's
// setters would leave it on an https URL (the pathname ones also for non-special URLs).
Result<std::string> canonicalHostname(std::string_view input);
std::string canonicalPathname(std::string_view input);  // special URL path, dot segments resolved
std::string canonicalOpaquePathname(std::string_view input);
std::string canonicalSearch(std::string_view input);
std::string canonicalHash(std::string_view input);

}  // namespace hlasivo::url
