// The program's own window commands, as a page of the shell's own origin calls them.
#include "tests/support/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;
using PageCommands = CommandsTest;

TEST_F(PageCommands, IsWindowMaximizedFollowsTheWindow) {
  EXPECT_EQ(callLocal("is_window_maximized").value, false);
  ASSERT_TRUE(window().minimize());
  // Minimized does not count as maximized.
  EXPECT_EQ(callLocal("is_window_maximized").value, false);
  ASSERT_TRUE(window().unminimize());
  ASSERT_TRUE(window().maximize());
  EXPECT_EQ(callLocal("is_window_maximized").value, true);
}

TEST_F(PageCommands, ToggleAnswersTheStateAskedFor) {
  // The size before the first toggle, which the second one has to bring back.
  const auto normal = *window().innerSize();
  auto first = callLocal("toggle_maximize_window");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, true);
  EXPECT_TRUE(state().maximized);
  EXPECT_EQ(*window().innerSize(), (PhysicalSize{1920, 1040}));
  EXPECT_EQ(callLocal("toggle_maximize_window").value, false);
  EXPECT_FALSE(state().maximized);
  EXPECT_EQ(*window().innerSize(), normal);
}

TEST_F(PageCommands, ArgumentsAreIgnoredAndTheCallingWindowActs) {
  // Replaces the program built by SetUp with one that has two windows.
  start({}, [](ProgramConfig& c) { addWindow(c, "second"); });
  // The label argument names main, but the call comes from the page in second, and that window is
  // minimized. An array as arguments, further down, is ignored in the same way.
  EXPECT_EQ(callLocal("minimize_window", {{"label", "main"}}, "second").value, nullptr);
  EXPECT_TRUE(state("second").minimized);
  EXPECT_FALSE(state("main").minimized);
  EXPECT_EQ(callLocal("toggle_maximize_window", Json::array({1, 2}), "second").value, true);
  EXPECT_TRUE(state("second").maximized);
}

TEST_F(PageCommands, CloseIsQueuedAfterTheAnswerAndEndsTheProgram) {
  // Uses send because it does not run the event loop: the answer is already there while the window
  // still exists, and the close waits for pump.
  auto pending = send("close_window", Json::object(), "main", kLocalOrigin);
  // The answer went out first; the loop carries the close out.
  ASSERT_TRUE(pending->answered());
  EXPECT_EQ(pending->response->body, "null");
  EXPECT_NE(shell->window("main"), nullptr);
  EXPECT_EQ(shell->exitCode(), std::nullopt);
  shell->pump();
  EXPECT_EQ(shell->window("main"), nullptr);
  // With its only window gone, the program asks to exit with code 0.
  EXPECT_EQ(shell->exitCode(), 0);
}

TEST_F(PageCommands, ACloseRequestListenerKeepsTheWindow) {
  std::string closeRequested = std::string(build::eventPrefix) + "close-requested";
  // The listener is registered for the window main; its presence is what turns the close below
  // into a mere event.
  ASSERT_TRUE(
      callLocal("plugin:event|listen",
                {{"event", closeRequested}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 3}})
          .ok);
  // Drops earlier scripts, so that a match below can only come from the close request.
  view().clearScripts();
  EXPECT_EQ(callLocal("close_window").value, nullptr);
  // The command has answered null by now, but the close itself is carried out here, and the
  // listener holds it back.
  shell->pump();
  EXPECT_NE(shell->window("main"), nullptr);
  EXPECT_FALSE(shell->exitRequested());
  bool delivered = false;
  for (const auto& s : view().scripts()) delivered |= s.find("close-requested") != std::string::npos;
  EXPECT_TRUE(delivered);
}

TEST_F(PageCommands, MinimizedWindowComesBackThroughTheTray) {
  // setUpTray is passed as the setup hook, since the program built by SetUp runs without one.
  start({}, nullptr, setUpTray);
  EXPECT_EQ(callLocal("minimize_window").value, nullptr);
  EXPECT_TRUE(state().minimized);
  ASSERT_EQ(shell->trays().size(), 1u);
  TrayIconEvent click;
  // The click carries the id the tray was created with, so that it is matched to this tray.
  click.id = shell->trays()[0]->description.id;
  shell->clickTray(click);
  EXPECT_FALSE(state().minimized);
  EXPECT_TRUE(state().focused);
}

TEST_F(PageCommands, NamesMatchExactly) {
  // Case, a space or tab at either end, a shortened name and an empty one all miss. The fixture
  // percent-encodes the name, a space becoming %20, and the error has to quote it decoded and
  // unchanged.
  for (const char* name : {"Close_window", "close_window ", "MINIMIZE_WINDOW", "is_window_maximized\t",
                           " toggle_maximize_window", "toggle_maximize", ""}) {
    auto answer = callLocal(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
  EXPECT_FALSE(state().minimized);
  EXPECT_NE(shell->window("main"), nullptr);
  // A close takes effect only in the loop, so without this pump a wrongly queued one would go
  // unnoticed.
  shell->pump();
  EXPECT_FALSE(shell->exitRequested());
}

TEST_F(PageCommands, TheServicePageIsNotGrantedThem) {
  for (const char* name : {"close_window", "minimize_window", "is_window_maximized", "toggle_maximize_window"}) {
    // Unlike callLocal, call sends the service page's origin; the names exist, so the refusal is
    // "not allowed by ACL" and not "not found".
    auto answer = call(name);
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not allowed by ACL");
  }
  // Gives any queued close the chance to run before the window is checked.
  shell->pump();
  EXPECT_FALSE(state().minimized);
  EXPECT_FALSE(state().maximized);
  EXPECT_NE(shell->window("main"), nullptr);
}

}  // namespace
}  // namespace hlasivo
