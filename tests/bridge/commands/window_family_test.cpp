/*
 * Sends window commands as a page would and checks both the answer and the state of the in-memory
 * window behind it. A call carries a command, its arguments and the label of the calling window; a
 * label among the arguments picks another window instead. Tests that need a special setup call
 * start() with options or a changed configuration before they fetch any window. Closing is queued,
 * so its effect shows only once the shell has been pumped.
 */
#include "tests/support/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

const Json kNoArgs = Json::object();

// The work area shares the monitor's position and width; only its height differs, as with a bar
// along the bottom: 1080 high, 1040 usable.
Json monitorJson(const char* name, int x, int y, unsigned w, unsigned h, unsigned workH, double scale) {
  return Json{{"name", name},
              {"size", {{"width", w}, {"height", h}}},
              {"position", {{"x", x}, {"y", y}}},
              {"workArea", {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", w}, {"height", workH}}}}},
              {"scaleFactor", scale}};
}

using WindowFamily = CommandsTest;

TEST_F(WindowFamily, ToggleMaximizeTwiceMaximisesThenRestores) {
  // Noted before maximising, because restoring has to bring back both the size and the position.
  const auto normal = *window().innerSize();
  const auto position = *window().outerPosition();
  EXPECT_EQ(call("plugin:window|toggle_maximize").value, nullptr);
  EXPECT_TRUE(state().maximized);
  // This is the work area of the monitor, not its full 1920 by 1080.
  EXPECT_EQ(*window().innerSize(), (PhysicalSize{1920, 1040}));
  EXPECT_EQ(call("plugin:window|is_maximized").value, true);

  EXPECT_EQ(call("plugin:window|toggle_maximize").value, nullptr);
  EXPECT_FALSE(state().maximized);
  EXPECT_EQ(*window().innerSize(), normal);
  EXPECT_EQ(*window().outerPosition(), position);
  EXPECT_EQ(call("plugin:window|is_maximized").value, false);
}

TEST_F(WindowFamily, LabelNamesTheWindowOrFailsWithWindowNotFound) {
  // Runs in both states, so that an answer that was constantly false would fail in the second
  // round.
  for (bool maximized : {false, true}) {
    if (maximized) { ASSERT_TRUE(window().maximize()); }
    auto bare = call("plugin:window|is_maximized");
    auto named = call("plugin:window|is_maximized", {{"label", "main"}});
    ASSERT_TRUE(bare.ok && named.ok);
    EXPECT_EQ(bare.value, maximized);
    EXPECT_EQ(named.value, bare.value);
  }
  auto other = call("plugin:window|is_maximized", {{"label", "other"}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error(), "window not found");
  // Every command that takes a label says the same.
  for (const char* command : {"plugin:window|minimize", "plugin:window|inner_size", "plugin:window|close",
                              "plugin:window|cursor_position", "plugin:window|monitor_from_point"})
    EXPECT_EQ(call(command, {{"label", "other"}, {"x", 0}, {"y", 0}}).error(), "window not found") << command;
  // "minimize" was among the refused calls; the calling window must not have been minimised in
  // place of the unknown one.
  EXPECT_FALSE(state().minimized);
}

TEST_F(WindowFamily, AbsentOrEmptyLabelMeansTheCallingWindow) {
  start({}, [](ProgramConfig& c) { addWindow(c, "second"); });
  EXPECT_EQ(call("plugin:window|start_dragging", {{"label", ""}}).value, nullptr);
  EXPECT_EQ(window("main").dragStarts(), 1);
  // The third argument is the calling window; without it the call comes from "main".
  EXPECT_EQ(call("plugin:window|start_dragging", kNoArgs, "second").value, nullptr);
  EXPECT_EQ(call("plugin:window|minimize", {{"label", ""}}, "second").value, nullptr);
  EXPECT_EQ(window("second").dragStarts(), 1);
  EXPECT_TRUE(state("second").minimized);
  EXPECT_FALSE(state("main").minimized);
  // ...and a label reaches across.
  EXPECT_EQ(call("plugin:window|start_dragging", {{"label", "main"}}, "second").value, nullptr);
  // The drag that "second" started on itself did not count here, so the 2 is made up of the first
  // call and this one.
  EXPECT_EQ(window("main").dragStarts(), 2);
  EXPECT_EQ(call("plugin:window|get_all_windows").value, Json({"main", "second"}));
}

TEST_F(WindowFamily, LabelOfTheWrongTypeIsAnInvalidArgument) {
  EXPECT_EQ(call("plugin:window|is_maximized", {{"label", 5}}).error(),
            "invalid args `label` for command `is_maximized`: invalid type: integer `5`, expected a string");
  // With x present, the first thing missing is y, and the message names it both as the argument
  // and as the key.
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1}}).error(),
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y");
}

// One row per command: what to do to the window first, the call, and what must hold after.
struct Row {
  // The bare name: the loop below puts "plugin:window|" in front of it.
  const char* command;
  Json args;
  std::function<void(memory::MemoryWindow&, memory::MemoryShell&)> before;
  // Gets the answer for commands that report something, and the window for those that change it.
  std::function<void(const Json& answer, memory::MemoryWindow&)> check;
};

TEST_F(WindowFamily, EveryCommandWorksOnTheRealWindow) {
  using W = memory::MemoryWindow;
  using S = memory::MemoryShell;
  auto nothing = [](W&, S&) {};
  // The expected value is captured by copy, because the returned check runs long after this call
  // has ended.
  auto answers = [](Json expected) { return [expected](const Json& a, W&) { EXPECT_EQ(a, expected); }; };
  // Where a command undoes a state, the row sets that state up first: unminimize starts from a
  // minimised window, show from a hidden one. The two monitor_from_point rows test the edge of a
  // 1920 by 1080 screen: the point 1919, 1079.5 is still inside, while x 1920 is already outside
  // and answers null.
  const std::vector<Row> rows = {
      {"start_dragging", kNoArgs, nothing,
       [](const Json& a, W& w) {
         EXPECT_EQ(a, nullptr);
         EXPECT_EQ(w.dragStarts(), 1);
       }},
      {"minimize", kNoArgs, nothing, [](const Json&, W& w) { EXPECT_TRUE(w.state()->minimized); }},
      {"unminimize", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.minimize()); },
       [](const Json&, W& w) { EXPECT_FALSE(w.state()->minimized); }},
      {"maximize", kNoArgs, nothing, [](const Json&, W& w) { EXPECT_TRUE(w.state()->maximized); }},
      {"toggle_maximize", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.maximize()); },
       [](const Json&, W& w) { EXPECT_FALSE(w.state()->maximized); }},
      {"internal_toggle_maximize", kNoArgs, nothing, [](const Json&, W& w) { EXPECT_TRUE(w.state()->maximized); }},
      {"hide", kNoArgs, nothing, [](const Json&, W& w) { EXPECT_FALSE(w.state()->visible); }},
      {"show", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.hide()); },
       [](const Json&, W& w) { EXPECT_TRUE(w.state()->visible); }},
      {"set_focus", kNoArgs,
       [](W& w, S&) {
         ASSERT_TRUE(w.hide());
         ASSERT_TRUE(w.show());
       },
       [](const Json&, W& w) { EXPECT_TRUE(w.state()->focused); }},
      {"is_maximized", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.maximize()); }, answers(true)},
      {"is_minimized", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.minimize()); }, answers(true)},
      {"is_fullscreen", kNoArgs, nothing, answers(false)},
      {"is_focused", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.minimize()); }, answers(false)},
      {"is_decorated", kNoArgs, nothing, answers(false)},  // the main window has no native frame
      {"is_resizable", kNoArgs, nothing, answers(true)},
      {"is_maximizable", kNoArgs, nothing, answers(true)},
      {"is_minimizable", kNoArgs, nothing, answers(true)},
      {"is_closable", kNoArgs, nothing, answers(true)},
      {"is_visible", kNoArgs, [](W& w, S&) { ASSERT_TRUE(w.hide()); }, answers(false)},
      {"is_enabled", kNoArgs, nothing, answers(true)},
      {"is_always_on_top", kNoArgs, nothing, answers(false)},
      {"title", kNoArgs, nothing, answers("Hlasivo \u2014 Communication Platform")},
      {"theme", kNoArgs, [](W& w, S&) { w.setTheme(Theme::Dark); }, answers("dark")},
      {"inner_size", kNoArgs, [](W& w, S&) { w.userResize(1000, 700); }, answers({{"width", 1000}, {"height", 700}})},
      {"outer_size", kNoArgs, [](W& w, S&) { w.userResize(1000, 700); }, answers({{"width", 1000}, {"height", 700}})},
      {"inner_position", kNoArgs, [](W& w, S&) { w.userMove(12, 34); }, answers({{"x", 12}, {"y", 34}})},
      {"outer_position", kNoArgs, [](W& w, S&) { w.userMove(-7, 5); }, answers({{"x", -7}, {"y", 5}})},
      {"scale_factor", kNoArgs, [](W& w, S&) { w.setScaleFactor(1.25); }, answers(1.25)},
      {"current_monitor", kNoArgs, nothing, answers(monitorJson("MEMORY-1", 0, 0, 1920, 1080, 1040, 1.0))},
      {"primary_monitor", kNoArgs, nothing, answers(monitorJson("MEMORY-1", 0, 0, 1920, 1080, 1040, 1.0))},
      {"monitor_from_point",
       {{"x", 1919}, {"y", 1079.5}},
       nothing,
       answers(monitorJson("MEMORY-1", 0, 0, 1920, 1080, 1040, 1.0))},
      {"monitor_from_point", {{"x", 1920}, {"y", 0}}, nothing, answers(nullptr)},
      {"available_monitors", kNoArgs, nothing,
       answers(Json::array({monitorJson("MEMORY-1", 0, 0, 1920, 1080, 1040, 1.0)}))},
      {"cursor_position", kNoArgs,
       [](W&, S& s) {
         // A negative coordinate has to come through with its sign.
         s.setCursor({321, -654});
       },
       answers({{"x", 321}, {"y", -654}})},
      {"get_all_windows", kNoArgs, nothing, answers({"main"})},
  };
  for (const auto& row : rows) {
    // Each row starts afresh, so a window maximised or hidden by one row does not affect the next.
    start();
    // Puts the command's name into failures reported from inside the row's functions, which do not
    // mention it themselves.
    SCOPED_TRACE(row.command);
    row.before(window(), *shell);
    auto answer = call(std::string("plugin:window|") + row.command, row.args);
    ASSERT_TRUE(answer.ok) << answer.value;
    row.check(answer.value, window());
  }
}

TEST_F(WindowFamily, SizesAndPositionsArePhysicalPixels) {
  memory::MemoryShell::Options options;
  options.scaleFactor = 1.5;
  start(options);
  // Divided by the scale factor 1.5, this is 1400 by 900 logical pixels.
  EXPECT_EQ(call("plugin:window|inner_size").value, Json({{"width", 2100}, {"height", 1350}}));
  EXPECT_EQ(call("plugin:window|scale_factor").value, 1.5);
  EXPECT_EQ(call("plugin:window|current_monitor").value["scaleFactor"], 1.5);
}

TEST_F(WindowFamily, MonitorsOfATwoScreenDesk) {
  memory::MemoryShell::Options options;
  Monitor left{"LEFT", {1920, 1080}, {0, 0}, {{0, 0}, {1920, 1040}}, 1.0};
  // This screen has no name, which the page sees as null, and begins 200 pixels higher than the
  // left one: it covers x from 1920 to 4479 and y from -200 to 1239.
  Monitor right{std::nullopt, {2560, 1440}, {1920, -200}, {{1920, -200}, {2560, 1400}}, 2.0};
  options.monitors = {left, right};
  start(options);
  Json rightJson = {
      {"name", nullptr},
      {"size", {{"width", 2560}, {"height", 1440}}},
      {"position", {{"x", 1920}, {"y", -200}}},
      {"workArea", {{"position", {{"x", 1920}, {"y", -200}}}, {"size", {{"width", 2560}, {"height", 1400}}}}},
      {"scaleFactor", 2.0}};
  // Only the right screen reaches above y 0, so a lookup that mishandled negative coordinates
  // would miss it.
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 2000}, {"y", -100}}).value, rightJson);
  EXPECT_EQ(call("plugin:window|available_monitors").value.size(), 2u);
  EXPECT_EQ(call("plugin:window|primary_monitor").value["name"], "LEFT");
  // The left screen ends at column 1919, so a window moved to x 2000 counts as being on the right
  // one.
  window().userMove(2000, 0);
  EXPECT_EQ(call("plugin:window|current_monitor").value, rightJson);
}

TEST_F(WindowFamily, InternalToggleMaximizeIsGuarded) {
  start({}, [](ProgramConfig& c) {
    addWindow(c, "fixed").resizable = false;
    addWindow(c, "nomax").maximizable = false;
  });
  for (const char* label : {"fixed", "nomax"}) {
    // A refusal is silent: the answer is null just as after a success, so only the window's state
    // tells them apart.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize", {{"label", label}}).value, nullptr);
    EXPECT_FALSE(state(label).maximized) << label;
  }
  // A maximised window that may not be maximised again is still restored.
  ASSERT_TRUE(window("nomax").maximize());
  // The direct maximize() above is not bound by the flag, which is how the window gets into a
  // state this command would not bring about.
  call("plugin:window|internal_toggle_maximize", {{"label", "nomax"}});
  EXPECT_FALSE(state("nomax").maximized);
  // A window that cannot be resized stays as it is, maximised or not.
  ASSERT_TRUE(window("fixed").maximize());
  // Being resizable is required in both directions, being maximizable only for maximising.
  call("plugin:window|internal_toggle_maximize", {{"label", "fixed"}});
  EXPECT_TRUE(state("fixed").maximized);
}

TEST_F(WindowFamily, CloseRunsTheCloseProcedureAfterTheAnswer) {
  start({}, [](ProgramConfig& c) { addWindow(c, "second"); });
  // Queued: the window is still there when the answer has gone out.
  auto pending = send("plugin:window|close", {{"label", "second"}});
  // The answer is there before the shell has been pumped; the queued close runs in pump().
  ASSERT_TRUE(pending->answered());
  EXPECT_NE(shell->window("second"), nullptr);
  shell->pump();
  EXPECT_EQ(shell->window("second"), nullptr);
  // "main" is still open, so losing "second" does not end the program.
  EXPECT_FALSE(shell->exitRequested());

  // A page listening for close requests of its window keeps it open.
  std::string closeRequested = std::string(build::eventPrefix) + "close-requested";
  ASSERT_TRUE(call("plugin:event|listen",
                   {{"event", closeRequested}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 9}})
                  .ok);
  // The answer is given before the close is decided, so it is null even though the listener will
  // keep the window.
  EXPECT_EQ(call("plugin:window|close").value, nullptr);
  shell->pump();
  EXPECT_NE(shell->window("main"), nullptr);
  EXPECT_FALSE(shell->exitRequested());
}

TEST_F(WindowFamily, ClosingTheLastWindowEndsTheProgram) {
  EXPECT_EQ(call("plugin:window|close").value, nullptr);
  shell->pump();
  EXPECT_EQ(shell->window("main"), nullptr);
  EXPECT_EQ(shell->exitCode(), 0);
}

TEST_F(WindowFamily, CommandsOfOtherPlatformsAreNotFound) {
  for (const char* name : {"activity_name", "scene_identifier"}) {
    auto answer = call(std::string("plugin:window|") + name);
    EXPECT_FALSE(answer.ok);
    // The message names the bare command, without the "plugin:window|" it was called with.
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

}  // namespace
}  // namespace hlasivo
