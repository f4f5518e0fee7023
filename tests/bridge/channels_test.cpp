/*
 * Checks how answers and channel messages reach the page: short values are written straight into a
 * runCallback script, while long ones are parked in the bridge's payload store and the script
 * fetches them by id. The tests send a call or write to a decoded page channel, read the scripts
 * the view recorded, and in several cases fetch the parked id back. View and store keep their
 * state through a test, so scripts are cleared before a new count. Later tests cover who may take
 * a payload, message numbering, closing, and sending from several threads.
 */
#include "tests/support/bridge_fixture.h"

#include "bridge/channels.h"

namespace hlasivo {
namespace {

using namespace testing_support;

// The helpers split a round trip into steps: answerScript gives the script for a call, dataId
// takes the id out of it, and fetch redeems that id. A successful fetch uses the payload up, so a
// test that needs it again has to make the call again.
class ChannelTest : public BridgeTest {
 protected:
  // Sends a call over the message transport (custom protocol not blocked) and returns the
  // single script it produced.
  std::string answerScript(const std::string& command, Json payload) {
    view->clearScripts();
    message(envelope(command, std::move(payload)), serviceOrigin() + "/app");
    shell.pump();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function returning a string. That is also why the next line has an empty fallback.
    EXPECT_EQ(view->scripts().size(), 1u);
    return view->scripts().empty() ? "" : view->scripts()[0];
  }
  static bool isFetch(const std::string& script) {
    return script.find(protocol::channelFetchCommand) != std::string::npos;
  }
  // The data id in a fetch script.
  static std::string dataId(const std::string& script) {
    auto at = script.find(std::string(protocol::channelIdHeader) + "\": \"");
    // The search begins two characters past the header name, on the space after the colon, so the
    // quote it finds is the one that opens the value. The script has to be a fetch script, as the
    // result of the first find is not tested.
    auto start = script.find('"', at + std::string(protocol::channelIdHeader).size() + 2) + 1;
    return script.substr(start, script.find('"', start) - start);
  }
  // The document the web view shows now, on the service's page.
  PayloadOwner serviceDocument() const { return {app->document("main"), serviceOrigin()}; }
  HttpResponse fetch(const std::string& id, const std::string& origin = serviceOrigin()) {
    auto r = request(protocol::channelFetchCommand, "", origin);
    // substr(7) drops the seven characters of "plugin:", because the URL spells that prefix with
    // its colon escaped as %3A.
    r.url = std::string("ipc://localhost/plugin%3A") + std::string(protocol::channelFetchCommand).substr(7);
    r.headers.emplace_back(protocol::channelIdHeader, id);
    return send(std::move(r));
  }
};

TEST_F(ChannelTest, JsonAndRawThresholdsOnTheMessageTransport) {
  const std::string b = bridge->bridgeExpression();
  // The limit for JSON lies between these two sizes: 8191 is still answered inline and 8192 is the
  // first to be parked.
  EXPECT_EQ(answerScript("plugin:app|version", {{"size", 8191}}),
            b + ".runCallback(11, " + StubFamily::jsonOfSize(8191) + ")");
  std::string parked = answerScript("plugin:app|version", {{"size", 8192}});
  ASSERT_TRUE(isFetch(parked)) << parked.substr(0, 200);
  auto fetched = fetch(dataId(parked));
  EXPECT_EQ(header(fetched, protocol::responseKindHeader), "ok");
  EXPECT_EQ(header(fetched, "Content-Type"), "application/json");
  EXPECT_EQ(fetched.body, StubFamily::jsonOfSize(8192));
  // Parked once, fetched once.
  EXPECT_EQ(fetch(dataId(parked)).body, "\"data not found\"");

  std::string small = answerScript("plugin:app|identifier", {{"size", 1023}});
  // rfind with position 0 can match at the very start alone, so this is a prefix test. Raw bytes
  // have a lower limit than JSON: 1023 go inline as a typed array's buffer, 1024 are parked.
  EXPECT_EQ(small.rfind(b + ".runCallback(11, new Uint8Array([7,7,", 0), 0u) << small.substr(0, 80);
  EXPECT_EQ(small.substr(small.size() - 10), "]).buffer)");
  std::string rawParked = answerScript("plugin:app|identifier", {{"size", 1024}});
  ASSERT_TRUE(isFetch(rawParked));
  auto raw = fetch(dataId(rawParked));
  EXPECT_EQ(header(raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw.body, std::string(1024, '\x07'));
}

TEST_F(ChannelTest, ScalarsAndBlockedCallsNeverUseAChannel) {
  const std::string b = bridge->bridgeExpression();
  EXPECT_EQ(answerScript("plugin:app|name", "a string"), b + ".runCallback(11, \"a string\")");
  view->clearScripts();
  // The last argument marks the custom protocol as blocked, so the page could not fetch a parked
  // payload. 3000 bytes are well over the raw limit of 1024, yet they come inline as a plain
  // number list.
  message(envelope("plugin:app|identifier", {{"size", 3000}}, true), serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0].rfind(b + ".runCallback(11, [7,7,", 0), 0u);
  // A long one goes as base64, handed to the page's decoder on the bridge object.
  view->clearScripts();
  message(envelope("plugin:app|identifier", {{"size", 5000}}, true), serviceOrigin() + "/app");
  shell.pump();
  ASSERT_EQ(view->scripts().size(), 1u);
  EXPECT_EQ(view->scripts()[0],
            b + ".runCallback(11, " + byteArrayValue(std::string(5000, '\x07'), b + ".bytesFromBase64") + ")");
}

TEST_F(ChannelTest, FetchRejections) {
  // The store takes payloads for opened web views, so without this the park below would give no
  // id.
  bridge->payloads().open("another-webview");
  uint32_t other = *bridge->payloads().park("another-webview", serviceDocument(), {ChannelPayload::Kind::Json, "{}"});
  // Text that is not entirely a 32-bit unsigned number counts as no id at all; 4294967296 is 2^32,
  // one too many. A well-formed id gets "data not found" whether it was never issued or belongs to
  // another web view.
  struct Case {
    std::string id;
    std::string answer;
  } cases[] = {
      {"12a", "\"missing channel id header\""}, {"", "\"missing channel id header\""},
      {"-1", "\"missing channel id header\""},  {"4294967296", "\"missing channel id header\""},
      {"999999", "\"data not found\""},         {std::to_string(other), "\"data not found\""},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(c.id).body, c.answer) << c.id;
  // A leading "+" is accepted.
  uint32_t mine = *bridge->payloads().park("main", serviceDocument(), {ChannelPayload::Kind::Json, "[1]"});
  EXPECT_EQ(fetch("+" + std::to_string(mine)).body, "[1]");
  // Without the header at all.
  auto r = request(protocol::channelFetchCommand, "", serviceOrigin());
  // Built by hand because the fetch helper adds the id header itself.
  r.url = std::string("ipc://localhost/plugin%3A") + std::string(protocol::channelFetchCommand).substr(7);
  EXPECT_EQ(send(std::move(r)).body, "\"missing channel id header\"");
}

// A parked payload belongs to the document it was parked for: no other document's fetch takes
// it, it goes when another document replaces that one, and its id cannot be guessed.
TEST_F(ChannelTest, ParkedPayloadsBelongToTheirDocument) {
  const std::string foreign = "https://evil.example";
  std::string parked = answerScript("plugin:app|version", {{"size", 9000}});
  ASSERT_TRUE(isFetch(parked));
  const std::string id = dataId(parked);
  // Another origin in the same web view, with the right id: nothing, and the payload stays.
  EXPECT_EQ(fetch(id, foreign).body, "\"data not found\"");
  EXPECT_EQ(fetch(id).body, StubFamily::jsonOfSize(9000));

  // A payload parked for a page channel of the service's document, then the page navigates away.
  auto channel = std::move(decodeChannel(*bridge, "main", "__CHANNEL__:5")).value();
  view->clearScripts();
  ASSERT_TRUE(channel->sendJson(StubFamily::jsonOfSize(9000)));
  ASSERT_EQ(view->scripts().size(), 1u);
  const std::string channelId = dataId(view->scripts()[0]);
  // answerScript clears the recorded scripts, so the channel's id has to be read before this call.
  std::string answerId = dataId(answerScript("plugin:app|version", {{"size", 9000}}));
  ASSERT_EQ(bridge->payloads().size("main"), 2u);
  view->navigate(foreign + "/");
  EXPECT_EQ(bridge->payloads().size("main"), 0u);
  // The service's origin is tried too: after the navigation the ids are dead even for the origin
  // they were parked for.
  for (const auto& origin : {foreign, serviceOrigin()}) {
    EXPECT_EQ(fetch(channelId, origin).body, "\"data not found\"") << origin;
    EXPECT_EQ(fetch(answerId, origin).body, "\"data not found\"") << origin;
  }
  // The old document's channel sends nothing to the new one, its end message neither.
  view->clearScripts();
  // One message short enough to go inline and one long enough to be parked, so both ways of
  // sending are refused.
  EXPECT_FALSE(channel->sendJson("1"));
  EXPECT_FALSE(channel->sendJson(StubFamily::jsonOfSize(9000)));
  channel.reset();
  EXPECT_TRUE(view->scripts().empty());
  EXPECT_EQ(bridge->payloads().size("main"), 0u);

  // Ids are drawn at random: a run of them is neither counted nor repeated.
  std::set<uint32_t> ids;
  uint32_t previous = 0;
  int consecutive = 0;
  for (int i = 0; i < 64; ++i) {
    uint32_t next = *bridge->payloads().park("main", serviceDocument(), {ChannelPayload::Kind::Json, "[]"});
    // The first round has no predecessor to compare with. A plain counter would score 63 here; the
    // bound of 4 below leaves room for a few chance neighbours.
    consecutive += i > 0 && next == previous + 1;
    previous = next;
    ids.insert(next);
  }
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_LT(consecutive, 4);
}

TEST_F(ChannelTest, PageChannelNumbersItsMessagesAndEnds) {
  const std::string b = bridge->bridgeExpression();
  {
    // The channel lives in this block so that its destruction sends the end message, which takes
    // the next index, 3, after messages 0 to 2.
    auto channel = decodeChannel(*bridge, "main", "__CHANNEL__:77");
    ASSERT_TRUE(channel);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*channel)->sendJson("\"m" + std::to_string(i) + "\""));
  }
  ASSERT_EQ(view->scripts().size(), 4u);
  EXPECT_EQ(view->scripts()[0], b + ".runCallback(77, {message: \"m0\", index: 0})");
  EXPECT_EQ(view->scripts()[1], b + ".runCallback(77, {message: \"m1\", index: 1})");
  EXPECT_EQ(view->scripts()[2], b + ".runCallback(77, {message: \"m2\", index: 2})");
  EXPECT_EQ(view->scripts()[3], b + ".runCallback(77, {end: true, index: 3})");
}

TEST_F(ChannelTest, LargePageChannelMessagesAreParkedAndWrapped) {
  auto channel = std::move(decodeChannel(*bridge, "main", "__CHANNEL__:5")).value();
  ASSERT_TRUE(channel->sendJson(StubFamily::jsonOfSize(9000)));
  ASSERT_TRUE(channel->send({ChannelPayload::Kind::Raw, std::string(2000, 'r')}));
  ASSERT_EQ(view->scripts().size(), 2u);
  EXPECT_TRUE(isFetch(view->scripts()[0]));
  // The index is fixed when the message is sent and stands in the script itself; the fetched body
  // replaces `response`.
  EXPECT_NE(view->scripts()[0].find("runCallback(5, {message: response, index: 0})"), std::string::npos);
  EXPECT_NE(view->scripts()[1].find("runCallback(5, {message: response, index: 1})"), std::string::npos);
  EXPECT_NE(view->scripts()[1].find("console.error"), std::string::npos);
  // The view records scripts without running them, so neither payload has been fetched yet.
  EXPECT_EQ(bridge->payloads().size("main"), 2u);
  // Closing the web view drops its store.
  view->closeByPage();
  EXPECT_EQ(bridge->payloads().size("main"), 0u);
}

TEST_F(ChannelTest, NothingIsParkedForAClosedWebview) {
  // A worker still holds a channel of the web view when it closes.
  auto channel = std::move(decodeChannel(*bridge, "main", "__CHANNEL__:5")).value();
  view->closeByPage();
  for (int i = 0; i < 3; ++i) {
    // The size matters: at 9000 the message would be parked, so a store that reopened on demand
    // would show up in the count below.
    auto sent = channel->sendJson(StubFamily::jsonOfSize(9000));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "webview not found");
  }
  EXPECT_EQ(bridge->payloads().size("main"), 0u);
  EXPECT_FALSE(bridge->payloads().park("main", serviceDocument(), {ChannelPayload::Kind::Raw, "x"}));
  EXPECT_FALSE(bridge->payloads().park("never-opened", serviceDocument(), {ChannelPayload::Kind::Raw, "x"}));
}

TEST_F(ChannelTest, ChannelArgumentsInTheWrongForm) {
  for (const Json& value : {Json("__CHANNEL__:abc"), Json(5), Json("__CHANNEL__:"), Json("__channel__:1"),
                            Json("__CHANNEL__:4294967296"), Json("__CHANNEL__:1x")}) {
    auto channel = decodeChannel(*bridge, "main", value);
    ASSERT_FALSE(channel) << value;
    // A string is quoted in the error without its JSON quotes, any other value as its JSON text,
    // so 5 appears as `5`.
    std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
    EXPECT_EQ(channel.error().message,
              "invalid channel value `" + shown + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST_F(ChannelTest, IndicesStayUniqueAcrossThreads) {
  auto channel = std::move(decodeChannel(*bridge, "main", "__CHANNEL__:9")).value();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) (void)channel->sendJson("0");
    });
  // Joining before pumping works because sendJson does not wait for the main loop; if it did, the
  // workers would hang here.
  for (auto& t : threads) t.join();
  // Scripts sent from other threads arrive through the shell's loop. The channel is still alive,
  // so 4 times 25 makes exactly 100, with no end message among them.
  ASSERT_TRUE(shell.pumpUntil([&] { return view->scripts().size() == 100; }));
  std::set<std::string> indices;
  // Keeps the tail from "index: " on, which differs for each index, so a number given out twice
  // would leave the set smaller than 100.
  for (const auto& s : view->scripts()) indices.insert(s.substr(s.find("index: ")));
  EXPECT_EQ(indices.size(), 100u);
}

}  // namespace
}  // namespace hlasivo
