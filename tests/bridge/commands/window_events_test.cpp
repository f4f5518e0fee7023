/*
 * Drives the in-memory window as a user or the window manager would, and checks what the page is
 * told and whether a close goes through. Registrations are made either straight in the event table
 * or by a request from the page; an emission then leaves a script in the web view, from which the
 * payload text is cut out and compared. A listener has to be registered before the action it is to
 * hear, and the kind of its target decides both delivery and the right to veto a close.
 */
#include <cmath>

#include "bridge/events.h"
#include "tests/support/bridge_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;
using K = EventTarget::Kind;

class WindowEventsTest : public BridgeTest {
 protected:
  std::string event(const char* suffix) { return std::string(build::eventPrefix) + suffix; }
  // Registers a page listener for a shell event.
  void listen(const char* suffix, EventTarget target = EventTarget::of(K::Window, "main")) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(bridge->events().listenFromPage("main", app->document("main"), event(suffix), target, 1));
  }
  // The payloads of the deliveries that name at least one listener (a filtered emission
  // still evaluates its script in a web view with registrations for the name, with no ids).
  std::vector<std::string> payloads(const char* suffix) {
    std::vector<std::string> out;
    std::string head = "dispatch({event: '" + event(suffix) + "', payload: ";
    for (const auto& s : view->scripts()) {
      auto at = s.find(head);
      if (at == std::string::npos || s.find("}, []); } })()") != std::string::npos) continue;
      // The first "}, [" after the payload's start closes the event object. In
      // {"height":700,"width":1000}}, [1] the match begins at the second brace, so the payload
      // keeps its own.
      auto start = at + head.size();
      out.push_back(s.substr(start, s.find("}, [", start) - start));
    }
    return out;
  }
};

TEST_F(WindowEventsTest, PayloadsInPhysicalPixels) {
  for (auto suffix : {"resize", "move", "focus", "blur", "scale-change", "theme-changed"}) listen(suffix);
  window->userResize(1000, 700);
  window->userMove(10, 20);
  // Doubles the 1000 by 700 set above to 2000 by 1400, and must not send a second resize.
  window->setScaleFactor(2.0);
  // JSON has no NaN: the factor is expected as null, and the size that goes with it as zero.
  window->setScaleFactor(std::nan(""));
  window->setTheme(Theme::Dark);
  ASSERT_TRUE(window->minimize());  // loses the focus
  // Restoring and focusing together may report the regained focus only once.
  ASSERT_TRUE(window->unminimize());
  ASSERT_TRUE(window->setFocus());
  EXPECT_EQ(payloads("resize"), std::vector<std::string>{R"({"height":700,"width":1000})"});
  EXPECT_EQ(payloads("move"), std::vector<std::string>{R"({"x":10,"y":20})"});
  EXPECT_EQ(payloads("scale-change"),
            (std::vector<std::string>{R"({"scaleFactor":2.0,"size":{"height":1400,"width":2000}})",
                                      R"({"scaleFactor":null,"size":{"height":0,"width":0}})"}));
  EXPECT_EQ(payloads("theme-changed"), std::vector<std::string>{"\"dark\""});
  EXPECT_EQ(payloads("blur"), std::vector<std::string>{"null"});
  EXPECT_EQ(payloads("focus"), std::vector<std::string>{"null"});
}

TEST_F(WindowEventsTest, AnyLabelRegistrationsMissWindowEvents) {
  listen("resize", EventTarget::of(K::AnyLabel, "main"));
  window->userResize(1000, 700);
  EXPECT_TRUE(payloads("resize").empty());
}

TEST_F(WindowEventsTest, AWindowListenerVetoesTheClose) {
  listen("close-requested", EventTarget::of(K::Window, "main"));
  window->userClose();
  EXPECT_NE(shell.window("main"), nullptr);
  EXPECT_EQ(payloads("close-requested"), std::vector<std::string>{"null"});
}

// Only the registrations of the document the window shows veto: after a reload or a
// navigation, the window manager's close closes again until the new page listens itself.
TEST_F(WindowEventsTest, OnlyTheShownDocumentsListenersVetoTheClose) {
  // Goes through the page's own request, so the registration belongs to the document shown at that
  // moment.
  auto listenByPage = [&] {
    const Json args = {
        {"event", event("close-requested")}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 3}};
    auto r = send(request("plugin%3Aevent%7Clisten", args.dump()));
    EXPECT_EQ(header(r, protocol::responseKindHeader), "ok") << r.body;
  };
  listenByPage();
  window->userClose();
  ASSERT_NE(shell.window("main"), nullptr);
  view->navigate(serviceOrigin() + "/app");
  listenByPage();
  window->userClose();
  ASSERT_NE(shell.window("main"), nullptr);
  // Nothing is registered for the page elsewhere, so the two earlier listeners are all there is,
  // and neither belongs to the document now shown.
  view->navigate("https://elsewhere.example/");
  window->userClose();
  EXPECT_EQ(shell.window("main"), nullptr);
  EXPECT_TRUE(shell.exitRequested());
}

TEST_F(WindowEventsTest, AnAnyListenerDoesNotVeto) {
  listen("close-requested", EventTarget::any());
  listen("destroyed", EventTarget::any());
  window->userClose();
  EXPECT_EQ(shell.window("main"), nullptr);
  EXPECT_TRUE(shell.exitRequested());
  EXPECT_EQ(shell.exitCode(), 0);
  // The listener hears the request although it cannot stop it.
  EXPECT_EQ(payloads("close-requested"), std::vector<std::string>{"null"});
  // Gone with its window: the registrations and the payload store.
  EXPECT_FALSE(bridge->events().hasPageListener(event("destroyed"), nullptr));
}

TEST(WindowCreation, CreatedEventsGoToAll) {
  // Assembled by hand so that the listeners are in place before start(), during which the creation
  // events are sent.
  memory::MemoryShell shell;
  Application app(buildProgramConfig(shell), shell, nullptr, nullptr);
  auto bridge = std::move(assembleShell(app)).value();
  std::vector<std::string> seen;
  for (auto suffix : {"window-created", "webview-created"})
    bridge->events().listen(
        std::string(build::eventPrefix) + suffix, EventTarget::any(),
        [&, suffix](uint32_t, const std::string& payload) { seen.push_back(suffix + (" " + payload)); });
  shell.start(app);
  EXPECT_EQ(seen,
            (std::vector<std::string>{R"(window-created {"label":"main"})", R"(webview-created {"label":"main"})"}));
}

}  // namespace
}  // namespace hlasivo
