// The program's tray icon and its menu on the in-memory backend.
#include "src/lib/run_application.h"
#include "tests/commands/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

class Tray : public CommandsTest {
 protected:
  void SetUp() override { start({}, nullptr, setUpTray); }

  const memory::TrayRecord& record() { return *shell->trays().at(0); }
  TrayIconEvent event(TrayIconEvent::Kind kind, MouseButton button = MouseButton::Left,
                      ButtonState buttonState = ButtonState::Up) {
    TrayIconEvent e;
    e.kind = kind;
    e.id = record().description.id;
    e.button = button;
    e.state = buttonState;
    return e;
  }
  void hideAway() {
    ASSERT_TRUE(window().minimize());
    ASSERT_TRUE(window().hide());
    ASSERT_FALSE(state().visible || state().focused);
  }
  bool revealed() { return state().visible && !state().minimized && state().focused; }

  // Registers a page listener for `name` from a web view, as the client library does.
  void listen(const std::string& name, const std::string& from = "main") {
    auto answer = call("plugin:event|listen", {{"event", name}, {"target", {{"kind", "Any"}}}, {"handler", 4}}, from);
    ASSERT_TRUE(answer.ok) << answer.value;
  }
  // Delivery scripts of `name` evaluated in a web view.
  std::vector<std::string> deliveries(const std::string& name, const std::string& webview = "main") {
    std::vector<std::string> out;
    for (const auto& s : view(webview).scripts())
      if (s.find("dispatch({event: '" + name + "'") != std::string::npos) out.push_back(s);
    return out;
  }
};

TEST_F(Tray, MenuIconAndTooltip) {
  ASSERT_EQ(shell->trays().size(), 1u);
  const auto& d = record().description;
  // The labels, byte for byte: the emoji (with its variation selector for the microphone),
  // one space, the Czech text.
  struct Expected {
    MenuEntry::Kind kind;
    std::string id, text;
  };
  const std::vector<Expected> expected = {
      {MenuEntry::Kind::Normal, "open", "\xF0\x9F\x9A\x80 Otev\xC5\x99\xC3\xADt Hlasivo"},
      {MenuEntry::Kind::Separator, "", ""},
      {MenuEntry::Kind::Normal, "mute", "\xF0\x9F\x8E\x99\xEF\xB8\x8F Ztlumit mikrofon"},
      {MenuEntry::Kind::Normal, "deafen", "\xF0\x9F\x8E\xA7 Ztlumit zvuk (Deafen)"},
      {MenuEntry::Kind::Separator, "", ""},
      {MenuEntry::Kind::Normal, "quit", "\xE2\x9D\x8C Ukon\xC4\x8Dit aplikaci"},
  };
  ASSERT_TRUE(d.menu);
  ASSERT_EQ(d.menu->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = (*d.menu)[i];
    EXPECT_EQ(entry.kind, expected[i].kind) << i;
    EXPECT_EQ(entry.text, expected[i].text) << i;
    if (entry.kind == MenuEntry::Kind::Normal) { EXPECT_EQ(entry.id, expected[i].id) << i; }
    EXPECT_TRUE(entry.enabled);
    EXPECT_FALSE(entry.checked);
    EXPECT_TRUE(entry.children.empty());
  }
  EXPECT_EQ(d.tooltip, "Hlasivo \xE2\x80\x94 Communication Platform");
  EXPECT_FALSE(d.menuOnLeftClick);
  EXPECT_TRUE(d.visible);
  EXPECT_EQ(d.title, std::nullopt);
  ASSERT_TRUE(d.icon);
  EXPECT_EQ(*d.icon, *app->config().defaultWindowIcon);
  EXPECT_EQ(d.id.substr(0, d.id.find('-')), std::to_string(shell->os().processId()));
  EXPECT_EQ(app->tray(d.id) != nullptr, true);
}

TEST_F(Tray, LeftButtonDownDoesNothingReleaseReveals) {
  hideAway();
  shell->clickTray(event(TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Down));
  EXPECT_FALSE(state().visible);
  EXPECT_TRUE(state().minimized);
  shell->clickTray(event(TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up));
  EXPECT_TRUE(revealed());
}

TEST_F(Tray, OtherIconEventsAreIgnored) {
  const std::vector<TrayIconEvent> ignored = {
      event(TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up),
      event(TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up),
      event(TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Down),
      event(TrayIconEvent::Kind::DoubleClick, MouseButton::Left),
      event(TrayIconEvent::Kind::Enter),
      event(TrayIconEvent::Kind::Move),
      event(TrayIconEvent::Kind::Leave),
  };
  hideAway();
  for (const auto& e : ignored) {
    shell->clickTray(e);
    EXPECT_FALSE(state().visible);
    EXPECT_TRUE(state().minimized);
  }
}

TEST_F(Tray, OpenReveals) {
  hideAway();
  shell->chooseMenuItem("open");
  EXPECT_TRUE(revealed());
  // Only minimised: restored and focused as well.
  ASSERT_TRUE(window().minimize());
  shell->chooseMenuItem("open");
  EXPECT_TRUE(revealed());
}

TEST_F(Tray, MuteTwiceDeliversTwice) {
  listen("tray-mute-toggle");
  view().clearScripts();
  shell->chooseMenuItem("mute");
  shell->chooseMenuItem("mute");
  shell->pump();
  auto scripts = deliveries("tray-mute-toggle");
  ASSERT_EQ(scripts.size(), 2u);
  for (const auto& s : scripts) EXPECT_NE(s.find("payload: null}"), std::string::npos) << s;
  EXPECT_TRUE(deliveries("tray-deafen-toggle").empty());
  // The menu did not change: the page keeps the state.
  EXPECT_EQ((*record().description.menu)[2].text, "\xF0\x9F\x8E\x99\xEF\xB8\x8F Ztlumit mikrofon");
}

TEST_F(Tray, DeafenReachesEveryListeningWebview) {
  start(
      {}, [](ProgramConfig& c) { addWindow(c, "second"); }, setUpTray);
  listen("tray-deafen-toggle", "main");
  listen("tray-deafen-toggle", "second");
  view("main").clearScripts();
  view("second").clearScripts();
  shell->chooseMenuItem("deafen");
  shell->pump();
  EXPECT_EQ(deliveries("tray-deafen-toggle", "main").size(), 1u);
  EXPECT_EQ(deliveries("tray-deafen-toggle", "second").size(), 1u);
}

TEST_F(Tray, WithoutTheMainWindowNothingHappens) {
  start(
      {}, [](ProgramConfig& c) { addWindow(c, "second"); }, setUpTray);
  listen("tray-mute-toggle", "second");
  listen("tray-deafen-toggle", "second");
  window("main").userClose();
  ASSERT_EQ(shell->window("main"), nullptr);
  view("second").clearScripts();
  ASSERT_TRUE(window("second").minimize());
  for (const char* id : {"mute", "deafen", "open"}) shell->chooseMenuItem(id);
  shell->clickTray(event(TrayIconEvent::Kind::Click));
  shell->pump();
  EXPECT_TRUE(deliveries("tray-mute-toggle", "second").empty());
  EXPECT_TRUE(deliveries("tray-deafen-toggle", "second").empty());
  EXPECT_TRUE(state("second").minimized);
  EXPECT_FALSE(shell->exitRequested());
}

TEST_F(Tray, OtherIdentifiersDoNothing) {
  listen("tray-mute-toggle");
  hideAway();
  view().clearScripts();
  for (const char* id : {"Mute", "mute ", "QUIT", "quit\n", "", "opened", "1"}) shell->chooseMenuItem(id);
  shell->pump();
  EXPECT_TRUE(deliveries("tray-mute-toggle").empty());
  EXPECT_FALSE(state().visible);
  EXPECT_FALSE(shell->exitRequested());
}

TEST(TrayProgram, QuitEndsWithZeroAndRemovesTheIcon) {
  memory::MemoryShell shell;
  shell.post([&] {
    ASSERT_EQ(shell.trays().size(), 1u);
    shell.chooseMenuItem("quit");
  });
  EXPECT_EQ(runApplication(shell), 0);
  ASSERT_EQ(shell.trays().size(), 1u);
  EXPECT_TRUE(shell.trays()[0]->removed);
}

TEST(TrayProgram, WithoutAnIconThereIsNoTrayAndTheProgramRuns) {
  memory::MemoryShell::Options options;
  options.iconResource = memory::MemoryShell::IconResource::Missing;
  memory::MemoryShell shell(options);
  bool windowUp = false;
  shell.post([&] {
    windowUp = shell.window("main") != nullptr;
    shell.chooseMenuItem("quit");  // no tray, but the handler is not there either
    shell.post([&] { shell.window("main")->userClose(); });
  });
  EXPECT_EQ(runApplication(shell), 0);
  EXPECT_TRUE(windowUp);
  EXPECT_TRUE(shell.trays().empty());
}

TEST(TrayProgram, AFailingTrayIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        memory::MemoryShell::Options options;
        options.failTrayCreation = true;
        memory::MemoryShell shell(options);
        runApplication(shell);
      },
      testing::ExitedWithCode(101), "Failed to setup app: the notification area refused the icon");
}

}  // namespace
}  // namespace hlasivo
