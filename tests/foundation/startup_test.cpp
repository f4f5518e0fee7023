/*
 * Runs the program's start and end on an in-memory shell, through runApplication or directly
 * through Application::Builder. Work posted to the shell before the run is carried out once the
 * loop is going and the main window exists, and it is what brings the loop to its end, by an exit
 * request or by closing the window. Fatal cases run in a child process, which must exit with code
 * 101 and print the expected text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "core/application.h"
#include "host/memory/memory_shell.h"
#include "src/lib/run_application.h"

namespace hlasivo {
namespace {

using memory::MemoryShell;

class StartUp : public testing::Test {
 protected:
  // The "threadsafe" style starts the test program afresh for the child instead of going on from a
  // bare fork, which matters because the code under test starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartUp, ConfigurationIsBuiltOnANamedWorkerWithAnEightMebibyteStack) {
  MemoryShell shell;
  auto mainThread = std::this_thread::get_id();
  std::thread::id builtOn;
  size_t stack = 0;
  char name[32] = {};
  bool builtBeforeLoop = false;
  // Runs on the worker and writes to the locals above by reference; they are read after
  // runApplication has returned.
  auto builder = [&](Shell& s) {
    builtOn = std::this_thread::get_id();
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the stack size is the real one and not just
    // the one asked for. The attributes must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    // No event receiver is set on the shell yet, which is taken as the sign that the loop has not
    // begun.
    builtBeforeLoop = shell.events() == nullptr;
    return buildProgramConfig(s);
  };
  // Queued before the run; without it the loop would have nothing to end it.
  shell.post([&] { shell.requestExit(0); });
  EXPECT_EQ(runApplication(shell, builder), 0);
  EXPECT_NE(builtOn, mainThread);
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(stack, size_t(8 * 1024 * 1024));
  EXPECT_STREQ(name, kConfigThreadName);
  EXPECT_TRUE(builtBeforeLoop);
}

TEST_F(StartUp, WindowsExistBeforeTheSetUpHookRuns) {
  MemoryShell shell;
  std::vector<std::string> seenBySetup;
  Application::Builder builder;
  builder.setup([&](Application& app) {
    seenBySetup = app.windowLabels();
    EXPECT_NE(shell.window("main"), nullptr);
    app.requestExit(0);
    return Status{};
  });
  // Builds the configuration on this thread and skips the worker, so just the builder's own order
  // is tested.
  auto code = builder.run(buildProgramConfig(shell), shell);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(seenBySetup, std::vector<std::string>{"main"});
}

TEST_F(StartUp, MainWindowOpensCentredAtItsConfiguredSize) {
  for (double scale : {1.0, 1.5}) {
    MemoryShell::Options options;
    options.scaleFactor = scale;
    MemoryShell shell(options);
    PhysicalSize size;
    PhysicalPosition position;
    // Measured from inside the loop, where the window exists. The exit request comes last, after
    // both values are taken.
    shell.post([&] {
      auto* w = shell.window("main");
      size = *w->innerSize();
      position = *w->outerPosition();
      shell.requestExit(0);
    });
    EXPECT_EQ(runApplication(shell), 0);
    EXPECT_EQ(size, (PhysicalSize{uint32_t(1400 * scale), uint32_t(900 * scale)})) << scale;
    // Centred in an area of 1920 by 1040. At scale 1.0 the position is (260, 70). At 1.5 the
    // window is 2100 by 1350, larger than the area, and the position goes negative, to (-90,
    // -155), rather than stopping at 0.
    EXPECT_EQ(position.x, (1920 - int(1400 * scale)) / 2) << scale;
    EXPECT_EQ(position.y, (1040 - int(900 * scale)) / 2) << scale;
  }
}

TEST_F(StartUp, ExitsWithZeroOnAnExitRequest) {
  MemoryShell shell;
  shell.post([&] { shell.requestExit(0); });
  EXPECT_EQ(runApplication(shell), 0);
}

TEST_F(StartUp, ExitsWithZeroWhenTheLastWindowCloses) {
  MemoryShell shell;
  // There is no exit request here: closing the last window has to end the loop by itself.
  shell.post([&] { shell.window("main")->userClose(); });
  EXPECT_EQ(runApplication(shell), 0);
  EXPECT_EQ(shell.window("main"), nullptr);
}

// The expected text is a regular expression, so the literal brackets are escaped.
TEST_F(StartUp, FatalWhenTheWorkerThreadCannotBeCreated) {
  EXPECT_EXIT(
      {
        MemoryShell::Options options;
        options.failThreadSpawn = true;
        MemoryShell shell(options);
        runApplication(shell);
      },
      testing::ExitedWithCode(101),
      "unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)");
}

// An exception thrown on the worker must end the whole process. Both its own text and the general
// message are expected, in that order; "(.|\n)*" bridges the lines between them.
TEST_F(StartUp, FatalWhenTheConfigurationBuilderFails) {
  EXPECT_EXIT(
      {
        MemoryShell shell;
        bool windowsCreated = false;
        shell.post([&] { windowsCreated = true; });
        runApplication(shell, [](Shell&) -> ProgramConfig { throw std::runtime_error("broken record"); });
      },
      testing::ExitedWithCode(101), "broken record(.|\n)*generated configuration failed fatally during its creation");
}

TEST_F(StartUp, FatalWhenTheApplicationCannotBeBuilt) {
  EXPECT_EXIT(
      {
        MemoryShell::Options options;
        options.failWindowCreation = true;
        MemoryShell shell(options);
        runApplication(shell);
      },
      testing::ExitedWithCode(101), "error while building the application: the window system refused");
}

// The hook reports failure by its return value, and run then ends the process instead of handing
// the error back.
TEST_F(StartUp, FatalWhenTheSetUpHookFails) {
  EXPECT_EXIT(
      {
        MemoryShell shell;
        Application::Builder builder;
        builder.setup([](Application&) -> Status { return makeError("no tray for you"); });
        (void)builder.run(buildProgramConfig(shell), shell);
      },
      testing::ExitedWithCode(101), "Failed to setup app: no tray for you");
}

TEST_F(StartUp, AVetoedCloseKeepsTheProgramRunning) {
  MemoryShell shell;
  Application::Builder builder;
  bool stillOpen = false;
  builder.setup([&](Application& app) {
    // Returning false refuses the close, so the window stays.
    app.setCloseObserver([](const std::string&) { return false; });
    return Status{};
  });
  shell.post([&] {
    shell.window("main")->userClose();
    // Taken before the exit request below, which would make the second half of the condition
    // false.
    stillOpen = shell.window("main") != nullptr && !shell.exitRequested();
    shell.requestExit(0);
  });
  auto code = builder.run(buildProgramConfig(shell), shell);
  ASSERT_TRUE(code.ok());
  EXPECT_TRUE(stillOpen);
}

}  // namespace
}  // namespace hlasivo
