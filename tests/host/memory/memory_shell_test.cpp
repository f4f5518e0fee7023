/*
 * Drives the in-memory shell as a user, a page and worker threads would, and checks its windows,
 * web views, task queue and trays. A Recorder, handed over by start or run, turns the shell's
 * reports into log lines in order of arrival. Tasks posted from a worker run on the test's own
 * thread once it pumps the loop. What userClose, postMessage and closeByPage cause is in the log
 * as soon as they return, so those tests need no pumping.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/program_config.h"
#include "host/memory/memory_shell.h"

namespace hlasivo {
namespace {

using memory::MemoryShell;

// Records what the backend reports.
struct Recorder : ShellEvents {
  std::vector<std::string> log;
  // The answer closeRequested gives; a test sets it to false to keep the window open.
  bool allowClose = true;
  void ready() override { log.push_back("ready"); }
  void schemeRequest(const std::string&, const std::string& scheme, HttpRequest, ResponderPtr r) override {
    log.push_back("scheme " + scheme);
    // Answers from another thread, as a worker would, but joins it, so the response is there when
    // schemeRequest returns and the test can check it without pumping.
    std::thread([r = std::move(r)]() mutable { r->respond(HttpResponse{200, {}, "ok"}); }).join();
  }
  void hostMessage(const std::string& webview, std::string text, std::string url, MessageReplyPtr) override {
    log.push_back("message " + webview + " " + text + " " + url);
  }
  void windowEvent(const std::string& window, const WindowEvent& e) override {
    log.push_back("event " + window + " " + std::to_string(int(e.kind)));
  }
  bool closeRequested(const std::string& window) override {
    log.push_back("close? " + window);
    return allowClose;
  }
  void windowDestroyed(const std::string& window) override { log.push_back("destroyed " + window); }
  void webviewClosed(const std::string& webview) override { log.push_back("webview closed " + webview); }
  void documentCreated(const std::string& webview) override { log.push_back("document " + webview); }
  void trayIconEvent(const TrayIconEvent& e) override { log.push_back("tray " + e.id); }
  void menuEvent(const std::string& id) override { log.push_back("menu " + id); }
};

WindowConfig testWindow() {
  WindowConfig w;
  w.label = "main";
  w.url = "https://example.test/app";
  w.width = 1000;
  w.height = 700;
  w.minWidth = 960;
  w.minHeight = 640;
  return w;
}

TEST(MemoryShell, WindowStateMachine) {
  MemoryShell shell;
  Recorder events;
  shell.start(events);
  auto* w = *shell.createWindow(testWindow(), std::nullopt, {});
  auto state = [&] { return *w->state(); };
  EXPECT_TRUE(state().visible && state().focused && !state().minimized && !state().maximized);

  ASSERT_TRUE(w->minimize());
  EXPECT_TRUE(state().minimized);
  EXPECT_FALSE(state().focused);
  ASSERT_TRUE(w->setFocus());  // a minimized window does not come forward
  EXPECT_FALSE(state().focused);
  // Hiding and showing come while the window is still minimized; focus is asked for again only
  // after unminimize, when it can take effect.
  ASSERT_TRUE(w->hide());
  ASSERT_TRUE(w->show());
  ASSERT_TRUE(w->unminimize());
  ASSERT_TRUE(w->setFocus());
  EXPECT_TRUE(state().visible && state().focused && !state().minimized);

  ASSERT_TRUE(w->maximize());
  EXPECT_TRUE(state().maximized);
  EXPECT_EQ(*w->innerSize(), (PhysicalSize{1920, 1040}));
  ASSERT_TRUE(w->unmaximize());
  EXPECT_FALSE(state().maximized);
  // Maximizing must not overwrite the normal size: 1000 by 700 comes back after 1920 by 1040.
  EXPECT_EQ(*w->innerSize(), (PhysicalSize{1000, 700}));

  static_cast<memory::MemoryWindow*>(w)->userResize(100, 100);  // clamped to the minimum
  EXPECT_EQ(*w->innerSize(), (PhysicalSize{960, 640}));
}

TEST(MemoryShell, CloseProcedureAsksFirstAndReportsDestruction) {
  MemoryShell shell;
  Recorder events;
  shell.start(events);
  auto* w = static_cast<memory::MemoryWindow*>(*shell.createWindow(testWindow(), std::nullopt, {}));
  events.allowClose = false;
  w->userClose();
  // A refused close leaves the window registered under its label, so w can be closed again below.
  EXPECT_NE(shell.window("main"), nullptr);
  events.allowClose = true;
  w->userClose();
  EXPECT_EQ(shell.window("main"), nullptr);
  // The label is already gone here, yet w is still read: the shell has to keep a destroyed
  // window's object alive.
  EXPECT_TRUE(w->destroyed());
  EXPECT_EQ(events.log.back(), "destroyed main");
}

TEST(MemoryShell, PostedTasksRunOnTheMainThreadInOrder) {
  MemoryShell shell;
  Recorder events;
  shell.start(events);
  std::vector<int> order;
  std::vector<bool> onMain;
  // Each task copies i, since the loop variable is gone when the task runs, and holds the two
  // vectors by reference. They need no lock as long as the tasks run on the main thread, which
  // onMain checks.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      shell.post([&, i] {
        order.push_back(i);
        onMain.push_back(shell.onMainThread());
      });
  });
  worker.join();
  ASSERT_TRUE(shell.pumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

TEST(MemoryShell, WebviewRecordsScriptsAndCarriesRequests) {
  MemoryShell shell;
  Recorder events;
  shell.start(events);
  WebviewSetup setup;
  setup.initScripts = {"init()"};
  setup.schemes = {"ipc"};
  auto* w = static_cast<memory::MemoryWindow*>(*shell.createWindow(testWindow(), std::nullopt, setup));
  auto* view = w->memoryWebview();
  ASSERT_TRUE(view->evaluateScript("a()"));
  Status offMain;
  // Off the main thread the script is refused with a failed status, not queued for later, so
  // scripts() below holds just "a()". The join makes offMain readable here.
  std::thread([&] { offMain = view->evaluateScript("b()"); }).join();
  EXPECT_FALSE(offMain.ok());
  EXPECT_EQ(view->scripts(), std::vector<std::string>{"a()"});

  auto answered = view->request("ipc", HttpRequest{"POST", "ipc://localhost/x", {}, ""});
  ASSERT_TRUE(answered->answered());
  EXPECT_EQ(answered->response->body, "ok");
  // Only "ipc" was listed in setup.schemes, so a request for "other" stays unanswered.
  auto refused = view->request("other", HttpRequest{"POST", "other://localhost/x", {}, ""});
  EXPECT_FALSE(refused->answered());

  view->postMessage("{}");
  // No URL was passed to postMessage, so the message carries the one from testWindow.
  EXPECT_EQ(events.log.back(), "message main {} https://example.test/app");
  view->closeByPage();
  EXPECT_EQ(w->webview(), nullptr);
  EXPECT_EQ(events.log.back(), "webview closed main");
  // A page that closes itself takes away the web view but not the window around it.
  EXPECT_NE(shell.window("main"), nullptr);
}

TEST(MemoryShell, ExitRemovesTrays) {
  MemoryShell shell;
  Recorder events;
  std::unique_ptr<NativeTray> tray;
  // Posted before run, so that the loop carries it out; its requestExit is what lets run return,
  // with 3 as the result.
  shell.post([&] {
    TrayDescription d;
    d.id = "1-0";
    tray = std::move(shell.createTray(d)).value();
    shell.requestExit(3);
  });
  EXPECT_EQ(shell.run(events), 3);
  ASSERT_EQ(shell.trays().size(), 1u);
  // The test still holds tray, so the removal comes from the exit and not from the handle's
  // destruction.
  EXPECT_TRUE(shell.trays()[0]->removed);
}

}  // namespace
}  // namespace hlasivo
