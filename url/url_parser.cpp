// URL: the basic URL parser, the state machine from the scheme start state to the fragment
// state, for absolute URLs (there is no base URL).
#include "url/url_internal.h"

namespace hlasivo::url {

namespace detail {
namespace {

// URL: Windows drive letter.
bool isWindowsDriveLetter(std::string_view s) {
  // Accepts "C|" as well as "C:"; the path state turns the former into the latter before storing
  // it.
  return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// URL: normalized Windows drive letter.
bool isNormalizedWindowsDriveLetter(std::string_view s) { return s.size() == 2 && isAsciiAlpha(s[0]) && s[1] == ':'; }
// URL: single-dot URL path segment.
bool isSingleDot(std::string_view s) { return s == "." || (s.size() == 3 && startsWithAsciiCaseInsensitive(s, "%2e")); }
// URL: double-dot URL path segment.
bool isDoubleDot(std::string_view s) {
  // Lower-casing first lets "%2E" and "%2e" match alike, in any mix with plain dots.
  const std::string lower = asciiLowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

std::string removeTabsAndNewlines(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace detail

using detail::ParserState;

// The parser's run over one input; a friend of Url, whose record it fills in.
class Parser {
 public:
  // `special_` starts from the record's present scheme, which matters when a state override skips
  // the scheme state. On a fresh record the scheme is empty, so it is false until that state sets
  // it.
  Parser(Url& url, std::string input, ParserState state, bool stateOverride)
      : url_(url),
        in_(std::move(input)),
        state_(state),
        override_(stateOverride),
        special_(isSpecialScheme(url.scheme_)) {}

  Status run();

 private:
  using State = ParserState;
  // Bytes are read as unsigned char, 0 to 255, so -1 cannot be mistaken for one.
  static constexpr int kEof = -1;
  int at(ptrdiff_t i) const {
    return (i >= 0 && static_cast<size_t>(i) < in_.size()) ? static_cast<unsigned char>(in_[static_cast<size_t>(i)])
                                                           : kEof;
  }
  std::string_view remaining() const {
    // What follows the current byte, without that byte. At the end of the input `ptr_ + 1` lies
    // past the size, where substr would throw, hence the check below.
    const size_t from = static_cast<size_t>(ptr_ + 1);
    return from <= in_.size() ? std::string_view(in_).substr(from) : std::string_view();
  }
  bool special() const { return special_; }
  // URL: shorten a URL's path.
  void shortenPath() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && detail::isNormalizedWindowsDriveLetter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  static Status fail(const char* why) { return makeError(why); }

  // Held by reference and filled in as the run goes, so after a failure the record keeps whatever
  // was stored before it.
  Url& url_;
  std::string in_;
  State state_;
  bool override_;
  bool special_;
  // Signed, because a state may step back from position 0 to -1 before the loop's increment brings
  // it forward again.
  ptrdiff_t ptr_ = 0;
  std::string buffer_;
  bool atSignSeen_ = false, insideBrackets_ = false, passwordTokenSeen_ = false;
};

// URL: basic URL parser.
Status Parser::run() {
  for (;;) {
    // Each pass hands one byte, or kEof, to the current state, and the loop then advances. A state
    // that does `--ptr_` therefore passes the same byte on to the next state.
    const int c = at(ptr_);
    switch (state_) {
      case State::SchemeStart:
        if (detail::isAsciiAlpha(c)) {
          buffer_.push_back(detail::toAsciiLowercase(static_cast<char>(c)));
          state_ = State::Scheme;
        } else {
          return fail("missing scheme");
        }
        break;

      case State::Scheme:
        if (detail::isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(detail::toAsciiLowercase(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          // Must be worked out again before the branches below and the later states ask for it.
          special_ = isSpecialScheme(url_.scheme_);
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state_ = State::PathOrAuthority;
            ++ptr_;
          } else {
            // The opaque path state dereferences this optional, so it has to hold a string first.
            url_.opaquePath_ = std::string();
            state_ = State::OpaquePath;
          }
        } else {
          return fail("missing scheme");
        }
        break;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // Two slashes are consumed together. Anything else is stepped back over and left to the
        // next state, which skips any number of slashes and backslashes, so "https:example.com"
        // still reaches the host.
        if (c == '/' && !remaining().empty() && remaining().front() == '/')
          ++ptr_;
        else
          --ptr_;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --ptr_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier "@" turns out to belong to the credentials, so it is put back in encoded
          // form: "a@b@h" gives the user name "a%40b". The userinfo set does not hold "%", so the
          // "%40" is not encoded twice.
          if (atSignSeen_) buffer_ = "%40" + buffer_;
          atSignSeen_ = true;
          for (char b : buffer_) {
            // Only the first colon separates name from password. Later ones fall through and are
            // encoded, so "a:b:c@h" has the password "b%3Ac".
            if (b == ':' && !passwordTokenSeen_) {
              passwordTokenSeen_ = true;
              continue;
            }
            detail::percentEncodeByte(passwordTokenSeen_ ? url_.password_ : url_.username_,
                                      static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (atSignSeen_ && buffer_.empty()) return fail("missing host after credentials");
          ptr_ -= static_cast<ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // Colons between brackets are part of an IPv6 address and do not start a port.
        if (c == ':' && !insideBrackets_) {
          if (buffer_.empty()) return fail("missing host");
          auto host = parseHost(buffer_, !special());
          if (!host) return host.error();
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The path start state needs to see this same delimiter, or the end of the input, again.
          --ptr_;
          if (special() && buffer_.empty()) return fail("missing host");
          auto host = parseHost(buffer_, !special());
          if (!host) return host.error();
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') insideBrackets_ = true;
          if (c == ']') insideBrackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (detail::isAsciiDigit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked after each digit, so the value never exceeds 65535 * 10 + 9 and cannot
              // wrap however long the digits run.
              if (port > 65535) return fail("port out of range");
            }
            if (defaultPort(url_.scheme_) == port)
              url_.port_.reset();
            else
              url_.port_ = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::PathStart;
          --ptr_;
        } else {
          return fail("invalid port");
        }
        break;

      case State::File:
        url_.scheme_ = "file";
        special_ = true;
        url_.host_ = Host{HostKind::Empty, ""};
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --ptr_;
          if (detail::isWindowsDriveLetter(buffer_)) {
            state_ = State::Path;  // the buffer is kept and becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host_ = Host{HostKind::Empty, ""};
            state_ = State::PathStart;
          } else {
            auto host = parseHost(buffer_, false);
            if (!host) return host.error();
            if (host->serialized == "localhost") *host = Host{HostKind::Empty, ""};
            url_.host_ = std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --ptr_;
        } else if (!override_ && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!override_ && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --ptr_;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (special() && c == '\\');
        // Under a state override "?" and "#" do not end the path; they are percent-encoded into
        // the segment below.
        if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
          if (detail::isDoubleDot(buffer_)) {
            shortenPath();
            // Ending on a dot segment must leave a trailing slash: "/a/b/.." drops "b" and adds an
            // empty segment, giving "/a/". When a slash follows, the next segment supplies it.
            if (!slash) url_.path_.emplace_back();
          } else if (detail::isSingleDot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!detail::isSingleDot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && detail::isWindowsDriveLetter(buffer_)) buffer_[1] = ':';
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          }
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          // The path set does not hold "%", so "%2e" reaches the buffer unchanged and the
          // dot-segment checks can recognise it.
          detail::percentEncodeByte(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        // An opaque path's trailing spaces go where a query or fragment follows it, as they go at
        // the end of the input (trimmed with the input's own); a space with more of the path
        // after it stays.
        if (c == '?' || c == '#') {
          auto& path = *url_.opaquePath_;
          while (!path.empty() && path.back() == ' ') path.pop_back();
        }
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          // This set leaves spaces as they are, which is why the trimming above can look for a
          // plain ' '.
          detail::percentEncodeByte(*url_.opaquePath_, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if ((!override_ && c == '#') || c == kEof) {
          // Encoded in one go once the query ends; the special set also encodes the apostrophe.
          // `query_` must already hold a string, so a run started in this state needs the caller
          // to set it.
          url_.query_->append(percentEncode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        if (c != kEof) detail::percentEncodeByte(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Tested after the switch, so the state at the end of the input gets to handle kEof. If it
    // stepped back, the loop goes round once more and the next state sees kEof too.
    if (ptr_ >= static_cast<ptrdiff_t>(in_.size())) break;
    ++ptr_;
  }
  return {};
}

// Segments and query text are appended to what the record already holds, so a full parse expects a
// fresh `url`. `href_` is not updated here; the caller serializes afterwards.
Status detail::basicUrlParse(std::string input, Url& url, std::optional<ParserState> stateOverride) {
  Parser parser(url, std::move(input), stateOverride.value_or(ParserState::SchemeStart), stateOverride.has_value());
  return parser.run();
}

}  // namespace hlasivo::url
