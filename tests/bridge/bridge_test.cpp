#include "tests/support/bridge_fixture.h"

#include "bridge/args.h"
#include "bridge/invoke_key.h"

namespace hlasivo {
namespace {

using namespace testing_support;

// Decodes `event` the way the event family does and rejects with the decoding message.
struct ArgFamily : CommandFamily {
  bool handle(std::string_view, PageCall& call) override {
    auto event = Args(call).string("event");
    if (!event) call.resolver->reject(event.error().message);
    return true;
  }
};

TEST(InvokeKey, Z85AndConstantTimeComparison) {
  const uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(hello), "HelloWorld");
  memory::MemoryShell shell;
  auto a = makeInvokeKey(shell), b = makeInvokeKey(shell);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 20u);
  EXPECT_NE(*a, *b);
  for (char c : *a) EXPECT_TRUE(c > 0x20 && c < 0x7f);
  EXPECT_TRUE(constantTimeEquals(*a, *a));
  EXPECT_FALSE(constantTimeEquals(*a, *b));
  EXPECT_FALSE(constantTimeEquals(*a, a->substr(0, 19)));
  EXPECT_FALSE(constantTimeEquals("", *a));
}

struct DecodeCase {
  const char* name;
  std::function<void(HttpRequest&)> change;
  int status;
  std::string body;  // exact text, or a prefix ending in "*"
};

TEST_F(BridgeTest, CustomProtocolDecodingFailures) {
  using namespace std::string_literals;
  auto remove = [](const char* name) {
    return [name](HttpRequest& r) {
      std::erase_if(r.headers, [&](auto& h) { return strcasecmp(h.first.c_str(), name) == 0; });
    };
  };
  auto set = [](const char* name, std::string value) {
    return [name, value](HttpRequest& r) {
      for (auto& h : r.headers)
        if (strcasecmp(h.first.c_str(), name) == 0) h.second = value;
    };
  };
  const std::vector<DecodeCase> cases = {
      {"GET", [](HttpRequest& r) { r.method = "GET"; }, 405, "only POST and OPTIONS are allowed"},
      {"PUT", [](HttpRequest& r) { r.method = "PUT"; }, 405, "only POST and OPTIONS are allowed"},
      {"text/plain", set("Content-Type", "text/plain"), 500, "content type text/plain is not implemented"},
      {"bad media type", set("Content-Type", "garbage"), 500, "unknown content type"},
      {"missing key", remove(protocol::invokeKeyHeader), 500, "missing "s + protocol::invokeKeyHeader + " header"},
      {"non-ASCII key", set(protocol::invokeKeyHeader, "\xc3\xa9"), 500,
       protocol::invokeKeyHeader + " header value must be a string"s},
      {"missing Origin", remove("Origin"), 500, "missing Origin header"},
      {"non-ASCII Origin", set("Origin", "https://h\xc3\xa9.example"), 500, "Origin header value must be a string"},
      {"Origin not a URL", set("Origin", "not a url"), 500, "Origin header is not a valid URL"},
      {"opaque Origin", set("Origin", "null"), 500, "Origin header is not a valid URL"},
      {"missing callback", remove(protocol::callbackHeader), 500, "missing "s + protocol::callbackHeader + " header"},
      {"callback not a number", set(protocol::callbackHeader, "abc"), 500,
       protocol::callbackHeader + " header value must be a numeric string"s},
      {"callback above u32", set(protocol::callbackHeader, "4294967296"), 500,
       protocol::callbackHeader + " header value must be a numeric string"s},
      {"callback negative", set(protocol::callbackHeader, "-1"), 500,
       protocol::callbackHeader + " header value must be a numeric string"s},
      {"missing error", remove(protocol::errorHeader), 500, "missing "s + protocol::errorHeader + " header"},
      {"error not a number", set(protocol::errorHeader, "1.5"), 500,
       protocol::errorHeader + " header value must be a numeric string"s},
      {"broken JSON", [](HttpRequest& r) { r.body = "{\"a\":"; }, 500, "[json.exception.parse_error*"},
      // The engine delivered a valid JSON part of a longer body.
      {"body not delivered whole",
       [](HttpRequest& r) {
         r.body = "{}";
         r.bodyComplete = false;
       },
       500, "failed to read the request body"},
      {"raw body not delivered whole",
       [set](HttpRequest& r) {
         set("Content-Type", "application/octet-stream")(r);
         r.body = "";
         r.bodyComplete = false;
       },
       500, "failed to read the request body"},
  };
  for (const auto& c : cases) {
    auto r = request("plugin%3Aapp%7Cname", "{}");
    c.change(r);
    auto response = send(std::move(r));
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain") << c.name;
    if (c.body.back() == '*')
      EXPECT_EQ(response.body.rfind(c.body.substr(0, c.body.size() - 1), 0), 0u) << c.name << ": " << response.body;
    else
      EXPECT_EQ(response.body, c.body) << c.name;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << c.name;
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), protocol::responseKindHeader) << c.name;
    EXPECT_FALSE(header(response, protocol::responseKindHeader)) << c.name;
  }
}

// The documents the backend may let act unasked (a download, say) are those the access table
// grants something: the service's pages and the shell's own, not another site's.
TEST_F(BridgeTest, TrustsTheDocumentsTheAccessTableGrants) {
  const auto& trusts = view->setup().trustsDocument;
  ASSERT_TRUE(trusts);
  struct Case {
    std::string url;
    bool trusted;
  } cases[] = {
      {serviceOrigin() + "/app", true},
      {kLocalOrigin + "/offline.html", true},
      {"https://elsewhere.example/page", false},
      {"http://" + std::string(build::serviceHost) + "/app", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trusts(c.url), c.trusted) << c.url;
}

TEST_F(BridgeTest, OptionsPreflightAndMissingWebview) {
  auto preflight = request("x", "");
  preflight.method = "OPTIONS";
  auto r = send(std::move(preflight));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(header(r, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(r, "Access-Control-Max-Age"), "7200");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), protocol::responseKindHeader);

  // A request that arrives after its web view went away.
  auto slot = std::make_shared<memory::PendingResponse>();
  struct Slot : Responder {
    std::shared_ptr<memory::PendingResponse> s;
    void respond(HttpResponse h) override { s->response = std::move(h); }
  };
  auto responder = std::make_unique<Slot>();
  responder->s = slot;
  bridge->handleProtocolRequest("gone", request("x", "{}"), std::move(responder));
  ASSERT_TRUE(slot->response);
  EXPECT_EQ(slot->response->status, 500);
  EXPECT_EQ(slot->response->body, "failed to acquire webview reference");
}

TEST_F(BridgeTest, AnswersOverTheCustomProtocol) {
  // A JSON success echoes the arguments; an empty body is an empty object.
  auto ok = send(request("plugin%3Aapp%7Cname", R"({"x":[1,2]})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, protocol::responseKindHeader), "ok");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(ok.body, R"({"x":[1,2]})");
  EXPECT_EQ(send(request("plugin%3Aapp%7Cname", "")).body, "{}");
  // Raw in, raw out, bytes moved untouched.
  std::string bytes("\x00\xff\x01 binary", 10);
  auto raw = send(request("plugin%3Aapp%7Cidentifier", bytes, serviceOrigin(), "application/octet-stream"));
  EXPECT_EQ(header(raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw.body, bytes);
  // An absent content type counts as raw bytes.
  auto untyped = request("plugin%3Aapp%7Cidentifier", "abc");
  std::erase_if(untyped.headers, [](auto& h) { return h.first == "Content-Type"; });
  EXPECT_EQ(send(std::move(untyped)).body, "abc");
  // A failure is status 200 with the error kind and the message as a JSON string.
  auto failure = send(request("plugin%3Aapp%7Cbundle_type", "{}"));
  EXPECT_EQ(failure.status, 200);
  EXPECT_EQ(header(failure, protocol::responseKindHeader), "error");
  EXPECT_EQ(header(failure, "Content-Type"), "application/json");
  EXPECT_EQ(failure.body, "\"stub failure\"");
}

TEST_F(BridgeTest, DispatchTexts) {
  struct Case {
    std::string command;  // percent-encoded as it travels
    std::string origin;
    std::string answer;
  } cases[] = {
      {"plugin%3Aapp%7Cregister_listener", serviceOrigin(), "\"Command register_listener not found\""},
      {"plugin%3Amenu%7Cnew", serviceOrigin(),
       "\"invalid args `kind` for command `new`: command new missing required key kind\""},
      {"plugin%3Anosuch%7Cx", serviceOrigin(), "\"Command plugin:nosuch|x not allowed by ACL\""},
      {"close_window", serviceOrigin(), "\"Command close_window not allowed by ACL\""},
      {"close_window", kLocalOrigin, "null"},
      {"Close_window", kLocalOrigin, "\"Command Close_window not found\""},
      {"close_window%20", kLocalOrigin, "\"Command close_window  not found\""},
      {"plugin%3Aapp%7Cname", "https://evil.example", "\"Command plugin:app|name not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    auto r = send(request(c.command, "{}", c.origin));
    EXPECT_EQ(r.body, c.answer) << c.command << " from " << c.origin;
  }
  EXPECT_EQ(programCalls, std::vector<std::string>{"close_window"});
}

TEST_F(BridgeTest, ArgumentDecodingMessages) {
  struct Case {
    std::string body;
    std::string contentType;
    std::string answer;
  } cases[] = {
      {"{}", "application/json",
       "\"invalid args `event` for command `listen`: command listen missing required key event\""},
      {"[1,2]", "application/json",
       "\"invalid args `event` for command `listen`: command listen missing required key event\""},
      {"xyz", "application/octet-stream",
       "\"invalid args `event` for command `listen`: command listen expected a value for key event but the IPC call "
       "used a bytes payload\""},
  };
  // The event family is not installed in this fixture; decode through the same helper it uses.
  bridge->addFamily("event", std::make_shared<ArgFamily>());
  for (const auto& c : cases) {
    auto r = send(request("plugin%3Aevent%7Clisten", c.body, serviceOrigin(), c.contentType));
    EXPECT_EQ(r.body, c.answer) << c.body;
  }
}

TEST_F(BridgeTest, WrongInvokeKeyIsNeverAnswered) {
  for (std::string wrong : {std::string(20, 'x'), key.substr(0, 19), key + "x"}) {
    auto r = request("plugin%3Aapp%7Cname", "{}");
    for (auto& h : r.headers)
      if (h.first == protocol::invokeKeyHeader) h.second = wrong;
    ::testing::internal::CaptureStderr();
    auto pending = view->request(protocol::ipcScheme, std::move(r));
    shell.pump();
    view->postMessage([&] {
      auto m = envelope("plugin:app|name", Json::object());
      m[protocol::invokeKeyField] = wrong;
      return m.dump();
    }());
    shell.pump();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pending->answered());
    EXPECT_TRUE(view->scripts().empty());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(err.find(key), std::string::npos);
    EXPECT_EQ(err.find(wrong), std::string::npos);
  }
}

// The invoke key and the access table decide before a body is read: the engine is told to read
// nothing of a call that may not run, and a call the table refuses gets its refusal whatever
// its body holds.
TEST_F(BridgeTest, RefusedCallsCostNoBody) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const auto& limit = view->setup().bodyLimit;
  ASSERT_TRUE(limit);
  auto limitOf = [&](HttpRequest r) { return limit(protocol::ipcScheme, r.url, r.headers); };
  EXPECT_EQ(limitOf(request("plugin%3Aapp%7Cname", "")), kMaxRequestBody);
  EXPECT_EQ(limitOf(request("plugin%3Aapp%7Cname", "", "https://evil.example")), 0u);
  EXPECT_EQ(limitOf(request("plugin%3Awindow%7Cset_size", "")), 0u);
  auto wrongKey = request("plugin%3Aapp%7Cname", "");
  for (auto& h : wrongKey.headers)
    if (h.first == protocol::invokeKeyHeader) h.second = std::string(20, 'x');
  EXPECT_EQ(limitOf(wrongKey), 0u);
  EXPECT_EQ(limit(protocol::assetScheme, "hlasivo://localhost/index.html", {}), SIZE_MAX);

  for (const std::string& body : {std::string("{\"a\":"), deep, std::string("{\"a\":1}")}) {
    auto foreign = send(request("plugin%3Aapp%7Cname", body, "https://evil.example"));
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(foreign.body, "\"Command plugin:app|name not allowed by ACL\"");
    auto refused = send(request("plugin%3Awindow%7Cset_size", body));
    EXPECT_EQ(refused.body, "\"Command plugin:window|set_size not allowed by ACL\"");
  }
  // The service's own call still reads its body, to the limit.
  EXPECT_EQ(send(request("plugin%3Aapp%7Cname", "{\"a\":")).status, 500);
  auto tooLarge = send(request("plugin%3Aapp%7Cname", std::string(kMaxRequestBody + 1, ' ')));
  EXPECT_EQ(tooLarge.status, 500);
  EXPECT_EQ(tooLarge.body, "the request body is larger than 64 MiB");
  EXPECT_EQ(send(request("plugin%3Aapp%7Cname", "[" + std::string(kMaxRequestBody - 2, ' ') + "]")).body, "[]");
}

// A message's head (command, ids, key) is read first; one that may not run is refused, or
// dropped for a wrong key, without its arguments being read.
TEST_F(BridgeTest, RefusedMessagesAreDecidedByTheirHead) {
  const std::string b = bridge->bridgeExpression();
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  auto text = [&](const std::string& command, const std::string& payload, const std::string& keyValue) {
    return "{\"cmd\":\"" + command + "\",\"callback\":11,\"error\":12,\"" + protocol::invokeKeyField + "\":\"" +
           keyValue + "\",\"options\":{},\"payload\":" + payload;
  };
  ::testing::internal::CaptureStderr();
  // Payloads that the whole reader would fail on (cut short, too deep) or not even reach.
  for (const std::string& payload : {std::string("{\"a\":"), deep + "}", std::string("{}}")}) {
    view->clearScripts();
    view->postMessage(text("plugin:app|name", payload, key), "https://evil.example/");
    view->postMessage(text("plugin:window|set_size", payload, key), serviceOrigin() + "/app");
    view->postMessage(text("plugin:app|name", payload, std::string(20, 'x')), serviceOrigin() + "/app");
    shell.pump();
    ASSERT_EQ(view->scripts().size(), 2u) << payload;
    EXPECT_EQ(view->scripts()[0], b + ".runCallback(12, \"Command plugin:app|name not allowed by ACL\")");
    EXPECT_EQ(view->scripts()[1], b + ".runCallback(12, \"Command plugin:window|set_size not allowed by ACL\")");
  }
  (void)::testing::internal::GetCapturedStderr();
  // Members in another order are read to the end of the text, and still decided first.
  std::string wide = "[{}";
  for (int i = 0; i < 1000; ++i) wide += ",{\"a\":[1]}";
  wide += "]";
  view->clearScripts();
  view->postMessage("{\"payload\":" + wide + ",\"cmd\":\"plugin:app|name\",\"callback\":1,\"error\":2,\"" +
                        protocol::invokeKeyField + "\":\"" + key + "\"}",
                    "https://evil.example/");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0], b + ".runCallback(2, \"Command plugin:app|name not allowed by ACL\")");
  // A page granted nothing gets no more of its text read than a head at the start needs; the
  // service's own page is read to the end whatever the order.
  std::string longArguments = "{\"pad\":[0";
  while (longArguments.size() < kForeignHeadLimit) longArguments += ",{\"a\":[1]}";
  longArguments += "]}";
  auto late = [&](const std::string& command) {
    return "{\"payload\":" + longArguments + ",\"cmd\":\"" + command + "\",\"callback\":1,\"error\":2,\"" +
           protocol::invokeKeyField + "\":\"" + key + "\"}";
  };
  view->clearScripts();
  view->postMessage(late("plugin:app|name"), "https://evil.example/");
  view->postMessage(late("plugin:app|version"), serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 2u);
  EXPECT_EQ(view->scripts()[0], "console.error(\"the message's cmd, callback, error and " +
                                    std::string(protocol::invokeKeyField) + " must come within its first 64 KiB\")");
  EXPECT_EQ(view->scripts()[1], b + ".runCallback(1, {\"a\":\"\"})");
  // An allowed call is read whole, and its failures are the reader's.
  view->clearScripts();
  view->postMessage(text("plugin:app|name", "{\"a\":", key), serviceOrigin() + "/app");
  view->postMessage(text("plugin:app|name", "7}", key), serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 2u);
  EXPECT_EQ(view->scripts()[0].rfind("console.error(\"[json.exception.parse_error", 0), 0u) << view->scripts()[0];
  EXPECT_EQ(view->scripts()[1], b + ".runCallback(11, 7)");
  // A text above the limit is not read at all.
  view->clearScripts();
  view->postMessage(text("plugin:app|name", "\"" + std::string(kMaxRequestBody, 'x') + "\"}", key),
                    serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0], "console.error(\"the message is larger than 64 MiB\")");
}

TEST_F(BridgeTest, MessageTransportAnswersWithScripts) {
  const std::string b = bridge->bridgeExpression();
  // Small JSON and failures come back as callback scripts.
  message(envelope("plugin:app|name", 5, true), serviceOrigin() + "/app");
  message(envelope("plugin:app|bundle_type", Json::object()), serviceOrigin() + "/app");
  message(envelope("plugin:app|name", Json::object()), "https://evil.example/");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 3u);
  EXPECT_EQ(view->scripts()[0], b + ".runCallback(11, 5)");
  EXPECT_EQ(view->scripts()[1], b + ".runCallback(12, \"stub failure\")");
  EXPECT_EQ(view->scripts()[2], b + ".runCallback(12, \"Command plugin:app|name not allowed by ACL\")");
}

// Where the engine has a reply channel, JSON answers and failures go back through it as
// "[callback id, value]" and no script runs; the rest come by script, and every message, the
// dropped ones too, gets its reply, empty if nothing else.
TEST_F(BridgeTest, MessageTransportAnswersThroughTheEnginesReplyChannel) {
  const std::string app = serviceOrigin() + "/app";
  auto post = [&](const Json& m, const std::string& url) { return view->postMessageWithReply(m.dump(), url); };
  auto wrongKey = envelope("plugin:app|name", 1, true);
  wrongKey[protocol::invokeKeyField] = std::string(20, 'x');
  struct Case {
    std::shared_ptr<memory::PendingReply> reply;
    std::string text;
  };
  ::testing::internal::CaptureStderr();
  std::vector<Case> cases = {
      {post(envelope("plugin:app|name", {{"a", "b"}, {"__proto__", 1}}, true), app), R"([11,{"__proto__":1,"a":"b"}])"},
      {post(envelope("plugin:app|name", 5, true), app), "[11,5]"},
      {post(envelope("plugin:app|bundle_type", Json::object()), app), R"([12,"stub failure"])"},
      {post(envelope("plugin:app|name", Json::object()), "https://evil.example/"),
       R"([12,"Command plugin:app|name not allowed by ACL"])"},
      {post(envelope("plugin:app|supports_multiple_windows", Json::object(), true), app), "[11,true]"},
      {post(wrongKey, app), ""},
      {view->postMessageWithReply("{not json", app), ""},
  };
  ASSERT_TRUE(shell.pumpUntil(
      [&] {
        for (const auto& c : cases)
          if (!c.reply->answered()) return false;
        return true;
      },
      std::chrono::seconds(5)));
  (void)::testing::internal::GetCapturedStderr();
  for (const auto& c : cases) EXPECT_EQ(*c.reply->text, c.text);
  // Only the unreadable text's console report ran as a script.
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0].rfind("console.error(", 0), 0u);

  // Bytes still come by script, and their reply is empty.
  view->clearScripts();
  auto bytes = post(envelope("plugin:app|identifier", {{"size", 3}}, true), app);
  shell.pump();
  ASSERT_TRUE(bytes->answered());
  EXPECT_EQ(*bytes->text, "");
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0].rfind(bridge->bridgeExpression() + ".runCallback(11, ", 0), 0u);
}

TEST_F(BridgeTest, MessageTransportParseFailureGoesToTheConsole) {
  view->postMessage("{not json");
  view->postMessage(R"({"cmd":"x","callback":1,"error":2,"payload":{}})");
  view->postMessage(R"({"cmd":"x","callback":-1,"error":2,"payload":{},"__invokeKey":"k"})");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 3u);
  for (const auto& s : view->scripts()) EXPECT_EQ(s.rfind("console.error(\"", 0), 0u) << s;
  EXPECT_NE(view->scripts()[1].find(protocol::invokeKeyField), std::string::npos);
}

// Found by the host-message fuzz target: a failure text quoting bytes that are not UTF-8 made
// the JSON writer throw, which ended the program.
TEST_F(BridgeTest, FailureTextsQuotingBytesThatAreNotUtf8) {
  view->postMessage("{n\xff\xff\xff\xff\xff\xff\xff\xffot json", serviceOrigin() + "/app");
  view->postMessage("\xc8\xc8", serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 2u);
  for (const auto& s : view->scripts()) {
    EXPECT_EQ(s.rfind("console.error(\"[json.exception.parse_error.101]", 0), 0u) << s;
    EXPECT_NE(s.find("\xef\xbf\xbd"), std::string::npos) << s;  // U+FFFD in place of each byte
  }
  // A command name that percent-decodes to such bytes.
  auto r = send(request("plugin%3Aapp%7Cname%FF", "{}"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "\"Command plugin:app|name\xef\xbf\xbd not allowed by ACL\"");
}

TEST_F(BridgeTest, CallbackScriptWrapsLargeObjectsInJsonParse) {
  EXPECT_EQ(callbackValue(StubFamily::jsonOfSize(10240)), StubFamily::jsonOfSize(10240));
  EXPECT_EQ(callbackValue(std::string(20000, '1')), std::string(20000, '1'));  // not an object or array
  std::string big = "[\"it's\",\"a\\\\b\"," + std::string(10300, ' ') + "0]";
  std::string wrapped = callbackValue(big);
  EXPECT_EQ(wrapped.rfind("JSON.parse('[\"it\\'s\",\"a\\\\\\\\b\",", 0), 0u) << wrapped.substr(0, 40);
  EXPECT_EQ(wrapped.substr(wrapped.size() - 4), "0]')");

  // Through the message transport with the custom protocol blocked: 10240 plain, 10241 wrapped.
  const std::string b = bridge->bridgeExpression();
  message(envelope("plugin:app|version", {{"size", 10240}}, true), serviceOrigin() + "/app");
  message(envelope("plugin:app|version", {{"size", 10241}}, true), serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 2u);
  EXPECT_EQ(view->scripts()[0], b + ".runCallback(11, " + StubFamily::jsonOfSize(10240) + ")");
  EXPECT_EQ(view->scripts()[1], b + ".runCallback(11, JSON.parse('" + StubFamily::jsonOfSize(10241) + "'))");
}

TEST_F(BridgeTest, WorkerAnswersReachThePageOnTheMainThread) {
  message(envelope("plugin:app|supports_multiple_windows", Json::object(), true), serviceOrigin() + "/app");
  ASSERT_TRUE(shell.pumpUntil([&] { return !view->scripts().empty(); }));
  EXPECT_NE(stub->workerThread, std::this_thread::get_id());
  EXPECT_EQ(view->scripts()[0], bridge->bridgeExpression() + ".runCallback(11, true)");

  auto r = send(request("plugin%3Aapp%7Csupports_multiple_windows", "{}"));
  EXPECT_EQ(r.body, "true");
}

// A command that runs on the workers has its call read there: its body is not parsed on the
// main thread, on either transport, and reading failures are still reported.
TEST_F(BridgeTest, CallsOfWorkerCommandsAreReadOnTheWorkers) {
  auto r = send(request("plugin%3Aapp%7Cremove_listener", R"({"a":[1,2]})"));
  EXPECT_EQ(r.body, R"({"a":[1,2]})");
  EXPECT_TRUE(stub->handledOnWorker.exchange(false));
  EXPECT_EQ(send(request("plugin%3Aapp%7Cremove_listener", "{\"a\":")).status, 500);

  message(envelope("plugin:app|remove_listener", 5, true), serviceOrigin() + "/app");
  ASSERT_TRUE(shell.pumpUntil([&] { return !view->scripts().empty(); }));
  EXPECT_TRUE(stub->handledOnWorker);
  EXPECT_EQ(view->scripts()[0], bridge->bridgeExpression() + ".runCallback(11, 5)");
}

}  // namespace
}  // namespace hlasivo
