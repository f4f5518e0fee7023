/*
 * Checks the configuration that buildProgramConfig makes for an in-memory shell: identity, build
 * and security values, the one main window and the default window icon. It also tests the strict
 * version parser on its own. The plain tests build from a shell with default options and compare
 * fields, while the icon cases set the shell's icon size and resource first. Those cases also
 * collect log messages through a sink that is shared by the program, so it has to be removed again
 * before the list behind it goes away.
 */
#include <gtest/gtest.h>

#include "config/program_config.h"
#include "core/startup_config.h"
#include "hlasivo/build_settings.h"
#include "ground/log.h"
#include "host/memory/memory_shell.h"

namespace hlasivo {
namespace {

using memory::MemoryShell;

TEST(ProgramConfig, IdentityPackageAndBuildSettings) {
  MemoryShell shell;
  auto config = buildProgramConfig(shell);
  EXPECT_EQ(config.displayName, "Hlasivo");
  EXPECT_EQ(config.version, (SemanticVersion{0, 1, 2, "", ""}));
  // The two empty parts must add nothing to the text, neither a "-" nor a "+".
  EXPECT_EQ(config.version.toString(), "0.1.2");
  EXPECT_EQ(config.identifier, "app.hlasivo.desktop");
  EXPECT_EQ(config.package.displayName, "Hlasivo");
  EXPECT_EQ(config.package.version.toString(), "0.1.2");
  EXPECT_EQ(config.package.authors, "you");
  EXPECT_EQ(config.package.packageName, "app");
  // The wording is left open; just an empty description fails.
  EXPECT_FALSE(config.package.description.empty());
  EXPECT_EQ(config.build.localAssetFolder, "web");
  // EXPECT_FALSE on a setting like this one means that it has no value.
  EXPECT_FALSE(config.build.devServerAddress);
  EXPECT_EQ(config.build.iconFiles,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_TRUE(config.extensionConfig.empty());
  EXPECT_FALSE(config.bundleIcon);
  EXPECT_FALSE(config.trayIconImage);
}

TEST(ProgramConfig, SecuritySettings) {
  MemoryShell shell;
  // Copies the security part out, because the configuration itself is a temporary that ends with
  // this line.
  auto s = buildProgramConfig(shell).security;
  EXPECT_FALSE(s.contentSecurityPolicy);
  EXPECT_FALSE(s.freezeObjectPrototype);
  EXPECT_FALSE(s.globalScriptObject);
  EXPECT_FALSE(s.pageIsolation);
  EXPECT_FALSE(s.localFileProtocol);
  EXPECT_TRUE(s.localFileScope.empty());
  EXPECT_FALSE(s.extraResponseHeaders);
  EXPECT_TRUE(s.enabledCapabilities.empty());
  EXPECT_FALSE(s.configuredTrayIcon);
}

TEST(ProgramConfig, TheSingleMainWindow) {
  MemoryShell shell;
  auto config = buildProgramConfig(shell);
  // An ASSERT, since the next line reads the first element and would be out of range with no
  // windows.
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& w = config.windows[0];
  // Compares addresses: window() must return the element inside config.windows and not a copy, so
  // the pointer is good just as long as config is. An unknown label gives null.
  EXPECT_EQ(config.window("main"), &w);
  EXPECT_EQ(config.window("other"), nullptr);
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, std::string("https://") + build::serviceHost + "/app");
  EXPECT_EQ(w.title, "Hlasivo \u2014 Communication Platform");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 960);
  EXPECT_EQ(w.minHeight, 640);
  // Joined with "or", so one set value fails the line, though the message does not tell which one.
  EXPECT_FALSE(w.maxWidth || w.maxHeight || w.x || w.y);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_EQ(w.shadow, true);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible && w.focus && w.focusable);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent);
  EXPECT_FALSE(w.alwaysOnTop || w.alwaysOnBottom || w.skipTaskbar || w.contentProtected);
  EXPECT_FALSE(w.dragDropEnabled);
  EXPECT_FALSE(w.zoomHotkeysEnabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.useHttpsScheme);
  EXPECT_FALSE(w.javascriptDisabled);
  EXPECT_FALSE(w.browserExtensionsEnabled);
  EXPECT_EQ(w.generalAutofillEnabled, true);
  EXPECT_EQ(w.scrollBarStyle, ScrollBarStyle::Default);
  EXPECT_FALSE(w.theme);
  EXPECT_FALSE(w.devtools);
  EXPECT_FALSE(w.userAgent || w.additionalBrowserArgs || w.proxyUrl || w.dataDirectory || w.backgroundColor ||
               w.windowClassname || w.parent || w.backgroundThrottling || w.preventOverflow);
}

// Exactly three numbers are required, without leading zeros. That rule reaches into the part after
// the hyphen, so "1.0.0-01" is refused while "1.0.0-alpha.1" passes, and a hyphen with nothing
// after it is refused as well.
TEST(SemanticVersion, ParsesStrictly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.1.2", true}, {"10.20.30", true}, {"1.0.0-alpha.1", true}, {"1.0.0+build.5", true},
      {"1.0", false},  {"1.0.0.0", false}, {"01.0.0", false},       {"1.0.0-01", false},
      {"", false},     {"a.b.c", false},   {"1..0", false},         {"1.0.0-", false},
  };
  for (const auto& c : cases) {
    auto v = SemanticVersion::parse(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text;
    // Accepted text must come back unchanged, with its suffixes.
    if (v.ok()) { EXPECT_EQ(v->toString(), c.text); }
  }
}

// One shell set-up and the icon size expected from it.
struct IconCase {
  std::pair<int, int> systemSize;
  MemoryShell::IconResource resource;
  std::optional<std::pair<uint32_t, uint32_t>> loaded;  // nullopt: no icon, a warning instead
};

class DefaultIcon : public testing::TestWithParam<IconCase> {};

TEST_P(DefaultIcon, SizeRuleAndFailures) {
  const auto& c = GetParam();
  std::vector<std::string> warnings;
  // The sink writes to a local list and ignores the level, so whatever message reaches it counts
  // as a warning.
  log::setSink([&](log::Level, const std::string& m) { warnings.push_back(m); });
  MemoryShell::Options options;
  options.systemIconSize = c.systemSize;
  options.iconResource = c.resource;
  MemoryShell shell(options);
  auto config = buildProgramConfig(shell);
  // Removed before the checks, because a failing ASSERT returns early and would leave the sink
  // pointing at a dead list.
  log::setSink(nullptr);
  if (c.loaded) {
    ASSERT_TRUE(config.defaultWindowIcon);
    EXPECT_EQ(config.defaultWindowIcon->width, c.loaded->first);
    EXPECT_EQ(config.defaultWindowIcon->height, c.loaded->second);
    // Four bytes to a pixel, with no padding: 48 by 48 needs 9216. The cast makes the product a
    // size_t from the start.
    EXPECT_EQ(config.defaultWindowIcon->rgba.size(), size_t(c.loaded->first) * c.loaded->second * 4);
    EXPECT_TRUE(warnings.empty());
  } else {
    EXPECT_FALSE(config.defaultWindowIcon);
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 can match just at the start, so this tests the prefix
    // and leaves the reason after it free.
    EXPECT_EQ(warnings[0].rfind("failed to load the default window icon from the application icon resource: ", 0), 0u)
        << warnings[0];
  }
}

// A side of zero or less is replaced by 32, each side on its own: {-4, 24} gives 32 by 24, and {0,
// 0} gives 32 by 32. Positive sides are used as they are. A missing or monochrome resource gives
// no icon and one warning, but the configuration is still built.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultIcon,
    testing::Values(IconCase{{32, 32}, MemoryShell::IconResource::Colour, std::pair<uint32_t, uint32_t>{32, 32}},
                    IconCase{{48, 48}, MemoryShell::IconResource::Colour, std::pair<uint32_t, uint32_t>{48, 48}},
                    IconCase{{0, 0}, MemoryShell::IconResource::Colour, std::pair<uint32_t, uint32_t>{32, 32}},
                    IconCase{{-4, 24}, MemoryShell::IconResource::Colour, std::pair<uint32_t, uint32_t>{32, 24}},
                    IconCase{{32, 32}, MemoryShell::IconResource::Missing, std::nullopt},
                    IconCase{{32, 32}, MemoryShell::IconResource::Monochrome, std::nullopt}));

}  // namespace
}  // namespace hlasivo
