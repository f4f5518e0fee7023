// Page JSON nested beyond the fixed depth is refused while it is parsed, on both transports,
// with the reader's own kind of message; values up to the depth survive everything the
// bridge does with them, even on a small thread stack.
#include <pthread.h>

#include "bridge/args.h"
#include "bridge/page_json.h"
#include "tests/support/bridge_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

std::string nestedArrays(size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "null" + std::string(depth, '}');
}

std::string tooDeepMessage() {
  return "syntax error while parsing value - nesting deeper than " + std::to_string(kMaxPageJsonDepth) + " levels";
}

TEST(PageJson, AcceptsTheDepthAndRefusesOneMore) {
  const size_t limit = kMaxPageJsonDepth;
  for (const auto& text : {nestedArrays(limit), nestedObjects(limit), "{\"a\":" + nestedArrays(limit - 1) + "}",
                           // brackets inside strings are text, not nesting
                           nestedArrays(limit, "\"[[[{{{\\\"[[\""), "[\"" + std::string(100000, '[') + "\"]"}) {
    EXPECT_EQ(parsePageJson(text), Json::parse(text)) << text.substr(0, 40);
  }
  struct Case {
    std::string text;
    std::string where;
  };
  const std::vector<Case> refused = {
      {nestedArrays(limit + 1), "line 1, column " + std::to_string(limit + 1)},
      {nestedObjects(limit + 1), "line 1, column " + std::to_string(5 * limit + 1)},
      {"[\n" + nestedArrays(limit), "line 2, column " + std::to_string(limit)},
      {"[\"]\"," + nestedArrays(limit) + "]", "line 1, column " + std::to_string(5 + limit)},
      {std::string(100000, '['), "line 1, column " + std::to_string(limit + 1)},
  };
  for (const auto& c : refused) {
    try {
      Json accepted = parsePageJson(c.text);
      ADD_FAILURE() << "accepted " << c.text.substr(0, 40);
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "[json.exception.parse_error.101] parse error at " + c.where + ": " + tooDeepMessage());
    }
  }
}

TEST(PageJson, OtherFailuresAreTheReadersOwn) {
  for (const char* text : {"", "{", "{\"a\":", "[1,]", "nul", "\"\\x\"", "1 2", "[1]]", "{\"a\" 1}", "\x80"}) {
    std::string ours, theirs;
    try {
      Json value = parsePageJson(text);
    } catch (const Json::parse_error& e) { ours = e.what(); }
    try {
      Json value = Json::parse(text);
    } catch (const Json::parse_error& e) { theirs = e.what(); }
    EXPECT_FALSE(theirs.empty()) << text;
    EXPECT_EQ(ours, theirs) << text;
  }
  EXPECT_EQ(parsePageJson(" {\"a\": [1, 2.5, true, null, \"x\"]} "),
            Json::parse(" {\"a\": [1, 2.5, true, null, \"x\"]} "));
}

// What the bridge does with a page value (copy, compare, serialise, describe), at the deepest
// accepted nesting, on a thread with a 1 MiB stack: the smallest any thread of ours gets.
TEST(PageJson, DeepestAcceptedValueFitsASmallStack) {
  struct Work {
    bool done = false;
  } work;
  auto body = +[](void* data) -> void* {
    for (const auto& text : {nestedArrays(kMaxPageJsonDepth), nestedObjects(kMaxPageJsonDepth)}) {
      Json value = parsePageJson(text);
      Json copy = value;
      if (!(copy == value) || copy.dump() != text || describeMismatch(copy, "u32").empty()) return nullptr;
      Json holder = {{"payload", std::move(copy)}};
      if (holder["payload"].dump() != text) return nullptr;
    }
    static_cast<Work*>(data)->done = true;
    return nullptr;
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t(1) << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(work.done);
}

// 100 000 levels on each transport: refused like malformed JSON, and the next call is answered.
TEST_F(BridgeTest, DeepJsonOnTheCustomProtocolIsRefused) {
  for (const auto& body : {nestedArrays(100000), nestedObjects(100000), "{\"a\":" + nestedArrays(100000) + "}"}) {
    auto response = send(request("plugin%3Aapp%7Cname", body));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_EQ(response.body.rfind("[json.exception.parse_error.101] parse error at line 1, column ", 0), 0u)
        << response.body.substr(0, 200);
    EXPECT_NE(response.body.find(tooDeepMessage()), std::string::npos) << response.body.substr(0, 200);
  }
  // The deepest accepted value goes through and comes back whole.
  auto deepest = send(request("plugin%3Aapp%7Cname", "{\"a\":" + nestedArrays(kMaxPageJsonDepth - 1) + "}"));
  EXPECT_EQ(deepest.status, 200);
  EXPECT_EQ(deepest.body, "{\"a\":" + nestedArrays(kMaxPageJsonDepth - 1) + "}");
  auto next = send(request("plugin%3Aapp%7Cname", "{\"b\":2}"));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "{\"b\":2}");
}

TEST_F(BridgeTest, DeepJsonOnTheMessageTransportIsRefused) {
  const std::string b = bridge->bridgeExpression();
  Json small = envelope("plugin:app|name", {{"b", 2}}, true);
  std::string text = small.dump();
  // The payload, another member and the whole text nested beyond the depth.
  std::string withDeepPayload = text;
  withDeepPayload.replace(withDeepPayload.find("{\"b\":2}"), 7, nestedArrays(100000));
  for (const auto& deep :
       {withDeepPayload, "{\"x\":" + nestedObjects(100000) + "," + text.substr(1), nestedArrays(100000, text)}) {
    view->postMessage(deep, serviceOrigin() + "/app");
  }
  view->postMessage(text, serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& s = view->scripts()[i];
    EXPECT_EQ(s.rfind("console.error(\"[json.exception.parse_error.101] parse error at line 1, column ", 0), 0u) << s;
    EXPECT_NE(s.find(tooDeepMessage()), std::string::npos) << s;
  }
  EXPECT_EQ(view->scripts()[3], b + ".runCallback(11, {\"b\":2})");
}

}  // namespace
}  // namespace hlasivo
