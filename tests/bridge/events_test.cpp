/*
 * Exercises event registration, target matching and emission by driving the hub and reading back
 * the scripts that the view recorded. Page listeners are registered with a page command whose
 * answer is the new id; an emission then evaluates a script, and the ids in its tail show who was
 * addressed. Registering evaluates a script as well, so tests clear the recorded scripts between
 * registering and emitting. Callbacks registered directly on the hub cover the shell side, and one
 * test runs the generated scripts under Node to compare the values they deliver.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "bridge/events.h"
#include "tests/support/bridge_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;
using K = EventTarget::Kind;

class EventsTest : public BridgeTest {
 protected:
  EventHub& events() { return bridge->events(); }

  // Registers through the page command, as the client library does; returns the answer body.
  std::string listen(const std::string& name, const Json& target, uint32_t handler = 1) {
    // %3A and %7C are the percent-encoded ':' and '|', so the command that arrives is
    // plugin:event|listen.
    return send(request("plugin%3Aevent%7Clisten",
                        Json{{"event", name}, {"target", target}, {"handler", handler}}.dump()))
        .body;
  }
  uint32_t listenId(const std::string& name, const EventTarget& target) {
    // A refused registration answers with a quoted message, on which stoul throws, so a failed
    // listen ends the test instead of yielding a bogus id.
    auto body = listen(name, target.toJson());
    return uint32_t(std::stoul(body));
  }
  // The ids listed by the delivery scripts evaluated since the last clear, one set per script.
  std::vector<std::set<uint32_t>> deliveries() {
    std::vector<std::set<uint32_t>> out;
    // Captures the comma-separated ids in the last bracketed list. Anchoring the pattern at the
    // script's end keeps brackets inside the payload from being taken for the id list.
    static const std::regex ids(R"(\}, \[([0-9,]*)\]\); \} \}\)\(\)$)");
    for (const auto& s : view->scripts()) {
      std::smatch m;
      // Registration scripts are passed over here. A delivery script whose tail no longer fits the
      // pattern is passed over too, and shows up in the tests as a wrong count.
      if (s.find("dispatch({event:") == std::string::npos || !std::regex_search(s, m, ids)) continue;
      std::set<uint32_t> set;
      std::string list = m[1];
      // For "12,7" the first pass finds the comma at 2, stores 12 and moves p to 3; the second
      // finds no comma, reads 7 to the end and sets p to 4, the length, which ends the loop. An
      // empty list gives an empty set.
      for (size_t p = 0; p < list.size();) {
        size_t comma = list.find(',', p);
        set.insert(uint32_t(std::stoul(list.substr(p, comma - p))));
        p = comma == std::string::npos ? list.size() : comma + 1;
      }
      out.push_back(set);
    }
    return out;
  }
};

TEST(EventNames, TheRule) {
  // The empty name passes, and so do letters and digits of any script tried here: Czech, Chinese,
  // Arabic-Indic digits and a Roman numeral character.
  for (const char* ok : {"", "tray-mute-toggle", "a/b:c_d-e", "ABCxyz019", "Spouštění", "příliš-žluťoučký", "数字",
                         "٣٤", "Ⅻ", "hlasivo://resize"})
    EXPECT_TRUE(isValidEventName(ok)) << ok;
  // Delivery scripts put the name between single quotes, so a quote or backslash would break out
  // of the literal. "\xff" cannot occur in UTF-8 and "\xc3" is a lead byte without its
  // continuation.
  for (const char* bad : {"a.b", "a b", "a'b", "a\\b", "a\"b", "tab\t", "emoji🎙", "\xff", "a;b", "\xc3"})
    EXPECT_FALSE(isValidEventName(bad)) << bad;
}

TEST_F(EventsTest, TargetMatching) {
  // One emission target, with the registrations to make for it and whether each should be reached.
  struct Case {
    EventTarget emitted;
    std::vector<std::pair<EventTarget, bool>> registrations;
  };
  auto T = EventTarget::of;
  // An emission to Any reaches every registration, and a registration for Any hears every
  // emission. AnyLabel matches the labelled kinds by label alone, in both directions, but not App.
  // Window, Webview and WebviewWindow otherwise need the same kind and label, so Window "main"
  // does not reach WebviewWindow "main".
  const std::vector<Case> cases = {
      {T(K::Any, ""), {{T(K::Any, ""), true}, {T(K::App, ""), true}, {T(K::Window, "x"), true}}},
      {T(K::AnyLabel, "main"),
       {{T(K::Any, ""), true},
        {T(K::AnyLabel, "main"), true},
        {T(K::Window, "main"), true},
        {T(K::Webview, "main"), true},
        {T(K::WebviewWindow, "main"), true},
        {T(K::Window, "other"), false},
        {T(K::App, ""), false}}},
      {T(K::App, ""), {{T(K::Any, ""), true}, {T(K::App, ""), true}, {T(K::Window, "main"), false}}},
      {T(K::Window, "main"),
       {{T(K::Any, ""), true},
        {T(K::AnyLabel, "main"), true},
        {T(K::Window, "main"), true},
        {T(K::WebviewWindow, "main"), false},
        {T(K::Webview, "main"), false},
        {T(K::Window, "other"), false}}},
      {T(K::Webview, "main"),
       {{T(K::Any, ""), true},
        {T(K::AnyLabel, "main"), true},
        {T(K::Webview, "main"), true},
        {T(K::Window, "main"), false},
        {T(K::WebviewWindow, "main"), false}}},
      {T(K::WebviewWindow, "main"),
       {{T(K::Any, ""), true},
        {T(K::AnyLabel, "main"), true},
        {T(K::WebviewWindow, "main"), true},
        {T(K::Window, "main"), false},
        {T(K::Webview, "main"), false}}},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Earlier rounds leave their registrations in the hub; a fresh name per round keeps their ids
    // out of this round's delivery.
    std::string name = "case-" + std::to_string(round++);
    std::set<uint32_t> expected;
    for (const auto& [target, delivered] : c.registrations) {
      uint32_t id = listenId(name, target);
      if (delivered) expected.insert(id);
    }
    // Without this, the second round would still list the first round's delivery and the count
    // below would be 2.
    view->clearScripts();
    ASSERT_TRUE(events().emitTo(c.emitted, name, Json{{"n", 1}}));
    auto got = deliveries();
    // All matching listeners share one script, however many ids there are.
    ASSERT_EQ(got.size(), 1u) << c.emitted.toJson();
    EXPECT_EQ(got[0], expected) << c.emitted.toJson();
  }
}

TEST_F(EventsTest, WindowEmissionsSkipAnyLabel) {
  auto any = listenId("w", EventTarget::any());
  auto window = listenId("w", EventTarget::of(K::Window, "main"));
  auto webviewWindow = listenId("w", EventTarget::of(K::WebviewWindow, "main"));
  // These three ids are dropped because they must not be delivered. The AnyLabel one marks the
  // difference from emitTo with a Window target, which reaches AnyLabel but not WebviewWindow.
  listenId("w", EventTarget::of(K::AnyLabel, "main"));
  listenId("w", EventTarget::of(K::Webview, "main"));
  listenId("w", EventTarget::of(K::Window, "other"));
  view->clearScripts();
  ASSERT_TRUE(events().emitForWindow("main", "w"));
  EXPECT_EQ(deliveries(), (std::vector<std::set<uint32_t>>{{any, window, webviewWindow}}));
}

TEST_F(EventsTest, DeliveryScriptCarriesEveryIdAndThePayloadOnce) {
  auto a = listenId("tray-deafen-toggle", EventTarget::any());
  auto b = listenId("tray-deafen-toggle", EventTarget::any());
  // Identical registrations are not merged: each gets its own id and can be removed separately.
  EXPECT_NE(a, b);
  view->clearScripts();
  ASSERT_TRUE(events().emit("tray-deafen-toggle"));
  // Counts all scripts rather than just deliveries, so a second evaluation of any kind would fail
  // here.
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_NE(view->scripts()[0].find("dispatch({event: 'tray-deafen-toggle', payload: null}"), std::string::npos);
  EXPECT_EQ(deliveries(), (std::vector<std::set<uint32_t>>{{a, b}}));
  // Nobody listens: nothing evaluated, still a success.
  view->clearScripts();
  EXPECT_TRUE(events().emit("tray-mute-toggle"));
  EXPECT_TRUE(view->scripts().empty());
}

// A long object payload travels as JSON.parse of its text, which Node (standing in for the
// page) reads to the same value as the literal; a "__proto__" key keeps the literal, which
// makes it the prototype, as it always did.
TEST_F(EventsTest, LongPayloadsReachThePageAsTheSameValue) {
  listenId("big", EventTarget::any());
  Json records = Json::array();
  // The names mix apostrophes, backslashes and U+2028 so that the text needs careful quoting
  // inside a single-quoted JavaScript string.
  for (int i = 0; i < 400; ++i)
    records.push_back({{"id", i}, {"name", "přítomen 'it''s' \\ \u2028 " + std::to_string(i)}, {"level", i * 0.25}});
  const Json payloads[] = {records, Json{{"__proto__", {{"x", 1}}}, {"pad", std::string(20000, 'p')}},
                           Json(std::string(20000, 's')), Json{{"small", true}}};
  // Stands in for the page's dispatch function and keeps the data it was handed, so each script's
  // result can be compared afterwards.
  std::string program =
      "let failures = 0, got;\n"
      "const window = { __internal_unstable_listeners_function_id__: (data, ids) => { got = data; } };\n";
  for (const auto& payload : payloads) {
    view->clearScripts();
    ASSERT_TRUE(events().emit("big", payload));
    ASSERT_EQ(view->scripts().size(), 1u);
    const std::string& script = view->scripts()[0];
    const bool parsed = script.find("payload: JSON.parse('") != std::string::npos;
    // Of these payloads just the long array is expected as JSON.parse; the "__proto__" object, the
    // long plain string and the small object stay literals.
    EXPECT_EQ(parsed, payload.is_array()) << payload.dump().substr(0, 40);
    // Resetting got stops a script that delivers nothing from passing on the previous value.
    // Prototypes are compared separately because JSON.stringify shows own properties only, which
    // would hide the "__proto__" case.
    program += "got = undefined;\n" + script + ";\n{ const want = {event: 'big', payload: " + payload.dump() +
               "};\n  if (JSON.stringify(got) !== JSON.stringify(want) || "
               "JSON.stringify(Object.getPrototypeOf(got.payload)) !== "
               "JSON.stringify(Object.getPrototypeOf(want.payload))) { failures++; console.log('differs: ' + "
               "JSON.stringify(want)"
               ".slice(0, 60)); } }\n";
  }
  program += "console.log(failures ? 'FAILED' : 'OK');\n";
  // The process id keeps test processes running side by side from overwriting each other's
  // program.
  auto path = std::filesystem::temp_directory_path() / ("hlasivo-delivery-" + std::to_string(::getpid()) + ".js");
  // The temporary stream is closed at the end of this statement, so the program is fully on disk
  // before Node opens it.
  std::ofstream(path) << program;
  FILE* pipe = popen((std::string(HLASIVO_NODE) + " " + path.string() + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // A zero status shows just that Node ran to the end; a differing value also exits with 0 and is
  // caught by the output check that follows.
  EXPECT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(output, "OK\n");
  std::filesystem::remove(path);
}

TEST_F(EventsTest, RegistrationScriptComesBeforeTheTableChanges) {
  view->clearScripts();
  auto id = listenId("ready", EventTarget::any());
  ASSERT_EQ(view->scripts().size(), 1u);
  const auto& s = view->scripts()[0];
  // The page keeps its record under the event name, keyed by the id that the command answers with.
  EXPECT_NE(s.find("Object.defineProperty(store['ready'], '" + std::to_string(id) + "'"), std::string::npos) << s;
  EXPECT_NE(s.find("{ target: {\"kind\":\"Any\"}, handlerId: 1 }"), std::string::npos) << s;
  // Being configurable lets the page delete the record later, although it cannot be overwritten or
  // enumerated.
  EXPECT_NE(s.find("writable: false, enumerable: false, configurable: true"), std::string::npos);
}

TEST_F(EventsTest, PageCommandFailuresAndIds) {
  const std::string rule = kEventNameRule;
  // Ids are handed out in sequence, so this one is the baseline for the two registrations at the
  // end.
  auto first = listenId("x", EventTarget::any());
  // Each body is a braced list of pairs that start with a string, which the JSON library builds as
  // an object. Answers are JSON text, hence the escaped outer quotes. Unlistening an unknown id is
  // no error and answers null, as does an emit without a payload.
  struct Case {
    Json body;
    std::string command;
    std::string answer;
  } cases[] = {
      {{{"event", "a.b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "listen",
       "\"invalid args `event` for command `listen`: " + rule + "\""},
      {{{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "listen",
       "\"invalid args `event` for command `listen`: " + rule + "\""},
      {{{"target", {{"kind", "Any"}}}, {"handler", 1}},
       "listen",
       "\"invalid args `event` for command `listen`: command listen missing required key event\""},
      {{{"event", "x"}, {"target", {{"kind", "Nope"}}}, {"handler", 1}},
       "listen",
       "\"invalid args `target` for command `listen`: unknown variant `Nope`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`\""},
      {{{"event", "x"}, {"target", {{"label", "main"}}}, {"handler", 1}},
       "listen",
       "\"invalid args `target` for command `listen`: missing field `kind`\""},
      {{{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", "one"}},
       "listen",
       "\"invalid args `handler` for command `listen`: invalid type: string \\\"one\\\", expected u32\""},
      {{{"event", "x"}, {"eventId", "z"}},
       "unlisten",
       "\"invalid args `eventId` for command `unlisten`: invalid type: string \\\"z\\\", expected u32\""},
      {{{"event", "x"}, {"eventId", 424242}}, "unlisten", "null"},
      {{{"event", "x.y"}}, "emit", "\"invalid args `event` for command `emit`: " + rule + "\""},
      {{{"event", "x"}}, "emit", "null"},
      {{{"event", "x"}, {"target", {{"kind", "App"}}}}, "emit_to", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(request("plugin%3Aevent%7C" + c.command, c.body.dump())).body, c.answer) << c.body;
  // Refused names consumed no id; Czech letters and the empty name are fine.
  EXPECT_EQ(listen("Spouštění", {{"kind", "Any"}}), std::to_string(first + 1));
  EXPECT_EQ(listen("", {{"kind", "Any"}}), std::to_string(first + 2));
}

TEST_F(EventsTest, PageEmitReachesEveryListenerWithNullPayload) {
  listenId("ping", EventTarget::any());
  std::atomic<int> shellCalls = 0;
  std::string shellPayload;
  events().listen("ping", EventTarget::any(), [&](uint32_t, const std::string& p) {
    shellPayload = p;
    ++shellCalls;
  });
  view->clearScripts();
  EXPECT_EQ(send(request("plugin%3Aevent%7Cemit", R"({"event":"ping"})")).body, "null");
  // The command's answer alone does not prove delivery, so the loop is run until the script has
  // been recorded.
  ASSERT_TRUE(shell.pumpUntil([&] { return deliveries().size() == 1; }));
  EXPECT_NE(view->scripts()[0].find("payload: null}"), std::string::npos);
  EXPECT_EQ(shellCalls, 1);
  EXPECT_EQ(shellPayload, "null");
}

TEST_F(EventsTest, UnlistenAndClosingTheWebviewDropRegistrations) {
  auto id = listenId("gone", EventTarget::any());
  EXPECT_TRUE(events().hasPageListener("gone", nullptr));
  events().unlistenFromPage("gone", id);
  EXPECT_FALSE(events().hasPageListener("gone", nullptr));
  // Registered anew because the first one is already gone; this time closing the webview has to
  // remove it.
  listenId("gone", EventTarget::any());
  view->closeByPage();
  EXPECT_FALSE(events().hasPageListener("gone", nullptr));
}

TEST_F(EventsTest, AReloadKeepsTheTable) {
  listenId("tray-mute-toggle", EventTarget::any());
  view->navigate(serviceOrigin() + "/app");
  view->clearScripts();
  ASSERT_TRUE(events().emit("tray-mute-toggle"));
  EXPECT_EQ(deliveries().size(), 1u);  // delivered; the new document has no record for the id
}

TEST_F(EventsTest, AFailedEvaluationStopsTheEmission) {
  listenId("e", EventTarget::any());
  bool shellCalled = false;
  events().listen("e", EventTarget::any(), [&](uint32_t, const std::string&) { shellCalled = true; });
  // Switched on after listening, since registering evaluates a script too.
  view->setFailEvaluations(true);
  auto status = events().emit("e");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(shellCalled);
  // Evaluations are still set to fail, yet the error concerns the name, which is appended to the
  // rule's text.
  EXPECT_EQ(events().emit("bad name").error().message,
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
}

TEST_F(EventsTest, ShellListenersMayEmit) {
  int inner = 0;
  // The nested emit runs inside the outer one's callback, so a hub that held a non-recursive lock
  // while calling listeners would hang here. The count is read without pumping, so both deliveries
  // must finish within the outer call.
  events().listen("outer", EventTarget::any(), [&](uint32_t, const std::string&) { (void)events().emit("inner"); });
  events().listen("inner", EventTarget::any(), [&](uint32_t, const std::string&) { ++inner; });
  ASSERT_TRUE(events().emit("outer"));
  EXPECT_EQ(inner, 1);
}

TEST_F(EventsTest, ConcurrentListenUnlistenAndEmit) {
  constexpr int kThreads = 4, kPerThread = 50;
  std::vector<std::thread> threads;
  std::mutex idsMutex;
  std::vector<uint32_t> kept;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto a = events().listenFromPage("main", 0, "c", EventTarget::any(), 1);
        auto b = events().listenFromPage("main", 0, "c", EventTarget::of(K::Window, "main"), 2);
        // A failed assertion leaves just this thread's lambda; the total then stays below 200 and
        // the wait below times out.
        ASSERT_TRUE(a && b);
        events().unlistenFromPage("c", *b);
        (void)events().emit("c", Json(t));
        // Taken after the hub calls on purpose. Those may wait for the main thread, which locks
        // the same mutex in done, so holding it across them could deadlock.
        std::lock_guard lock(idsMutex);
        kept.push_back(*a);
      }
    });
  }
  // Evaluations requested off the main thread wait for it: keep it turning meanwhile.
  auto done = [&] {
    std::lock_guard lock(idsMutex);
    return kept.size() == size_t(kThreads * kPerThread);
  };
  ASSERT_TRUE(shell.pumpUntil(done, std::chrono::seconds(30)));
  // Joining before the pumping above could block for good, with workers waiting on a main thread
  // that waits on them. Once all 4 * 50 = 200 ids are in, the workers have no hub calls left.
  for (auto& t : threads) t.join();
  shell.pump();
  view->clearScripts();
  ASSERT_TRUE(events().emit("c"));
  auto got = deliveries();
  ASSERT_EQ(got.size(), 1u);
  // Just the first registration of each pair survives, the second having been unlistened. Sets are
  // compared because the threads store their ids in no fixed order.
  EXPECT_EQ(got[0], std::set<uint32_t>(kept.begin(), kept.end()));
}

}  // namespace
}  // namespace hlasivo
