/*
 * Parses and prints semantic versions, and assembles the program's configuration record from
 * constants, build settings and the icon handed in. makeProgramConfig fills the identity first,
 * because the package details copy from it, and builds the access table last. Text given to the
 * version parser fails through a Result, whereas a bad built-in value throws std::logic_error.
 */
#include "config/program_config.h"

#include <charconv>
#include <stdexcept>

#include "hlasivo/build_settings.h"

namespace hlasivo {

namespace {

// A numeric identifier: digits only, no leading zero unless it is "0".
bool parseNumber(std::string_view text, uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars accepts no sign or space and reports a value beyond 64 bits as an error. It stops
  // quietly at the first non-digit, so the end check is what refuses "1a".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Checks dot-separated identifiers of letters, digits and hyphens. With the flag set, as for a
// pre-release, "01" is refused; build metadata may contain it.
bool validIdentifiers(std::string_view text, bool numericNoLeadingZero) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Catches a leading, doubled or trailing dot; after "a." the next part starts at the end of
    // the text and is empty.
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (!(c >= '0' && c <= '9')) numeric = false;
    }
    if (numericNoLeadingZero && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// Cuts the text from the right: "1.2.3-rc.1+5" first loses the build "5", then the pre-release
// "rc.1", leaving "1.2.3".
Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The plus must be handled before the dash, because build metadata may contain hyphens:
  // "1.0.0+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!validIdentifiers(v.build, false))
      return makeError("invalid build metadata in version `" + std::string(text) + "`");
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.preRelease = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    // A bare trailing "-" leaves an empty text, which is refused here, so an empty field in a
    // parsed version means the part was absent.
    if (!validIdentifiers(v.preRelease, true))
      return makeError("invalid pre-release in version `" + std::string(text) + "`");
  }
  size_t d1 = core.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos ||
      !parseNumber(core.substr(0, d1), v.major) || !parseNumber(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parseNumber(core.substr(d2 + 1), v.patch))
    return makeError("invalid semantic version `" + std::string(text) + "`");
  return v;
}

// For a parsed version this gives back the accepted text, since leading zeros were refused.
std::string SemanticVersion::toString() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty()) s += "-" + preRelease;
  if (!build.empty()) s += "+" + build;
  return s;
}

// Returns the first window with this label, or null. The pointer refers into the record's own
// list, so it must not outlive that list or a change to it.
const WindowConfig* ProgramConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Uses the same host as the access table, so this address falls under the capability's remote
// pattern.
std::string serviceAppUrl() { return std::string("https://") + build::serviceHost + "/app"; }

namespace {

// Every fixed value is valid by construction; a parse failure here is a build fault.
SemanticVersion fixedVersion(std::string_view text) {
  auto v = SemanticVersion::parse(text);
  if (!v) throw std::logic_error(v.error().message);
  return std::move(v).value();
}

// Starts from WindowConfig's defaults, and some lines merely restate them. Decorations and
// drag-and-drop differ from their defaults, so dropping those lines would turn both on.
WindowConfig mainWindow() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = serviceAppUrl();
  w.title = "Hlasivo — Communication Platform";
  w.width = 1400;
  w.height = 900;
  w.minWidth = 960;
  w.minHeight = 640;
  w.center = true;
  w.decorations = false;
  w.shadow = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.visible = w.focus = w.focusable = true;
  w.dragDropEnabled = false;
  w.zoomHotkeysEnabled = false;
  w.incognito = false;
  w.useHttpsScheme = false;
  w.javascriptDisabled = false;
  w.browserExtensionsEnabled = false;
  w.generalAutofillEnabled = true;
  return w;
}

}  // namespace

// An unset icon is passed on as unset and is no error.
ProgramConfig makeProgramConfig(std::optional<RgbaImage> defaultWindowIcon) {
  ProgramConfig config;
  // Identity, window list, build settings.
  config.displayName = "Hlasivo";
  config.version = fixedVersion("0.1.2");
  config.identifier = kApplicationIdentifier;
  config.windows.push_back(mainWindow());
  config.build.localAssetFolder = "web";
  config.build.iconFiles = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
  // Default window icon, read from the executable's icon resource.
  config.defaultWindowIcon = std::move(defaultWindowIcon);
  // Package information.
  config.package.displayName = config.displayName;
  // Copied, not linked: a later change to the identity fields would not reach the package details.
  config.package.version = config.version;
  config.package.authors = "you";
  config.package.description = "A desktop application made from the project template.";
  config.package.packageName = "app";
  // The access table, from the capability and the families' permission definitions.
  auto table = access::buildAccessTable(build::serviceHost);
  // There is no Result to return here, so a refused service host ends in an exception, as a bad
  // fixed version does.
  if (!table) throw std::logic_error("the access table cannot be built: " + table.error().message);
  config.accessTable = std::move(table).value();
  return config;
}

}  // namespace hlasivo
