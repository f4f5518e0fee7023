// WHATWG URL Pattern: a pattern is compiled from its constructor string
// ("https://example.com/*") into eight component patterns, each with the standard's
// syntax (fixed text, "*", ":name", "{...}", the modifiers "?", "*", "+", and regular
// expression groups "(...)" read with the "v" flag's grammar and run by EcmaRegex), and
// matched against parsed URLs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ground/result.h"
#include "url/ecma_regex.h"
#include "url/url.h"

namespace hlasivo::url {

enum class PatternComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };

inline constexpr std::array<PatternComponent, 8> kPatternComponents = {
    PatternComponent::Protocol, PatternComponent::Username, PatternComponent::Password, PatternComponent::Hostname,
    PatternComponent::Port,     PatternComponent::Pathname, PatternComponent::Search,   PatternComponent::Hash};

// "protocol", "username", ... as the standard names them.
std::string_view componentName(PatternComponent component);

// The component texts of a pattern; an absent component is a wildcard once compiled.
struct UrlPatternInit {
  std::array<std::optional<std::string>, 8> components;

  std::optional<std::string>& operator[](PatternComponent c) { return components[static_cast<size_t>(c)]; }
  const std::optional<std::string>& operator[](PatternComponent c) const { return components[static_cast<size_t>(c)]; }
  bool operator==(const UrlPatternInit&) const = default;
};

// Splits a constructor string into its component texts, as the standard's constructor
// string parser does (a hostname without a port gives the empty port).
Result<UrlPatternInit> parseConstructorString(std::string_view input);

// What one match captured: for each component, its groups in order (name, value); the
// value is absent for an optional group that matched nothing.
struct UrlPatternResult {
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  std::array<Groups, 8> groups;
  const Groups& operator[](PatternComponent c) const { return groups[static_cast<size_t>(c)]; }
};

class UrlPattern {
 public:
  // Compiles a constructor string. There is no base URL, so the string must name its
  // protocol. Fails with the reason on any syntax error or unsupported regular expression.
  static Result<UrlPattern> compile(std::string_view constructorString);
  static Result<UrlPattern> compile(const UrlPatternInit& init);

  // The normalised pattern text of one component (as URLPattern's accessors report it).
  const std::string& pattern(PatternComponent c) const { return components_[static_cast<size_t>(c)].pattern; }
  bool hasRegExpGroups() const { return hasRegExpGroups_; }

  std::optional<UrlPatternResult> exec(const Url& url) const;
  bool match(const Url& url) const;

  struct Component {
    std::string pattern;
    std::optional<EcmaRegex> regex;  // absent: the component is the lone "*" and matches anything
    std::vector<std::string> groupNames;
  };

 private:
  std::array<Component, 8> components_;
  bool hasRegExpGroups_ = false;
};

// The access table's form of an address pattern: compiled from its constructor string
// after an empty or missing search and an empty or missing hash become "*", and an empty
// pathname or the pathname "/" becomes "*".
Result<UrlPattern> compileAccessPattern(std::string_view constructorString);

}  // namespace hlasivo::url
