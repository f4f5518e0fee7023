// The fixed configuration record of the program, built once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/access_table.h"
#include "ground/result.h"
#include "ground/types.h"

namespace hlasivo {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string preRelease;
  std::string build;

  // Strict semantic-version text: "MAJOR.MINOR.PATCH[-pre][+build]", no leading zeros.
  static Result<SemanticVersion> parse(std::string_view text);
  std::string toString() const;
  bool operator==(const SemanticVersion&) const = default;
};

enum class ScrollBarStyle { Default, FluentOverlay };

// One window of the record. Fields the program leaves unset are std::nullopt or false.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url;  // absolute address the web view opens first
  std::optional<std::string> title;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight, x, y;
  bool center = false;
  bool decorations = true;
  std::optional<bool> shadow;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool alwaysOnTop = false, alwaysOnBottom = false, skipTaskbar = false;
  bool zoomHotkeysEnabled = false;
  bool incognito = false;
  bool javascriptDisabled = false;
  std::optional<bool> generalAutofillEnabled;
  std::optional<Theme> theme;
  std::optional<bool> devtools;
  std::optional<std::string> additionalBrowserArgs, proxyUrl, dataDirectory;

  // Recorded but not read: the configuration record keeps these, and no backend acts on them.
  bool transparent = false, contentProtected = false;
  bool dragDropEnabled = true;
  bool useHttpsScheme = false;
  bool browserExtensionsEnabled = false;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> userAgent, backgroundColor, windowClassname, parent;
  std::optional<bool> backgroundThrottling, preventOverflow;
  // Keys without effect on the desktop platforms we target keep their defaults.
  std::optional<std::string> titleBarStyle, tabbingIdentifier, dataStoreIdentifier, activityName, createdByActivityName,
      requestedBySceneIdentifier;
  bool hiddenTitle = false, acceptFirstMouse = false, visibleOnAllWorkspaces = false, noRedirectionBitmap = false,
       allowLinkPreview = true, disableInputAccessoryView = false, limitNavigationsToAppBoundDomains = false;
};

struct PackageDetails {
  std::string displayName;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string packageName;
};

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;
  bool freezeObjectPrototype = false;
  bool globalScriptObject = false;
  bool pageIsolation = false;
  bool localFileProtocol = false;
  std::vector<std::string> localFileScope;
  std::optional<std::map<std::string, std::string>> extraResponseHeaders;
  std::vector<std::string> enabledCapabilities;  // empty: every defined capability is active
  bool configuredTrayIcon = false;
};

struct BuildSettings {
  std::string localAssetFolder;
  std::optional<std::string> devServerAddress;
  std::vector<std::string> iconFiles;  // packaging inputs only
};

// The application identifier: the engine's profile folder, and the process's identifier on
// the Windows taskbar.
inline constexpr const char* kApplicationIdentifier = "app.hlasivo.desktop";

struct ProgramConfig {
  // Identity
  std::string displayName;
  SemanticVersion version;
  std::string identifier;
  PackageDetails package;

  std::vector<WindowConfig> windows;
  SecuritySettings security;
  BuildSettings build;
  std::map<std::string, std::string> extensionConfig;  // empty

  // Loaded at start-up from the executable's icon resource; unset when that fails.
  std::optional<RgbaImage> defaultWindowIcon;
  std::optional<RgbaImage> bundleIcon, trayIconImage;  // unset

  // The resolved page access table, built from the capability and permission definitions.
  access::AccessTable accessTable;

  const WindowConfig* window(std::string_view label) const;
};

// The service's web-application address, https://{service host}/app.
std::string serviceAppUrl();

// The icon resource the default window icon is read from.
inline constexpr int kApplicationIconResource = 32512;
// Icon size used when the system reports none (0 or less).
inline constexpr int kFallbackIconSize = 32;

// Builds the whole record around the default window icon (read by the caller through the
// shell, see core/startup_config.h). Reads nothing from disk.
ProgramConfig makeProgramConfig(std::optional<RgbaImage> defaultWindowIcon);

}  // namespace hlasivo
