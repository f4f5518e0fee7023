// The message transport, shell side: a message's head read first and decided on, then the
// whole message, and the answers by script, through the engine's reply channel or through a
// result channel.
#include "bridge/args.h"
#include "bridge/bridge.h"
#include "bridge/json_body.h"
#include "bridge/message_head.h"
#include "ground/protocol.h"

namespace hlasivo {

namespace {

// The fields of a message, checked in order; the first failure's text, or nothing. With
// `whole` false the message is only its head (readMessageHead stopped early): `payload` may
// still come.
std::optional<std::string> messageFieldsFailure(const Json& message, bool whole) {
  if (!message.is_object()) return describeMismatch(message, "struct Message");
  auto field = [&](const char* name) -> const Json* {
    auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
  };
  auto u32 = [](const Json& v) { return v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX; };
  const Json* cmd = field("cmd");
  const Json* callback = field("callback");
  const Json* error = field("error");
  const Json* key = field(protocol::invokeKeyField);
  if (!cmd) return std::string("missing field `cmd`");
  if (!cmd->is_string()) return "field `cmd`: " + describeMismatch(*cmd, "a string");
  if (!callback) return std::string("missing field `callback`");
  if (!u32(*callback)) return "field `callback`: " + describeMismatch(*callback, "u32");
  if (!error) return std::string("missing field `error`");
  if (!u32(*error)) return "field `error`: " + describeMismatch(*error, "u32");
  if (whole && !field("payload")) return std::string("missing field `payload`");
  if (!key) return std::string("missing field `") + protocol::invokeKeyField + "`";
  if (!key->is_string())
    return std::string("field `") + protocol::invokeKeyField + "`: " + describeMismatch(*key, "a string");
  if (const Json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object()) return "field `options`: " + describeMismatch(*options, "struct Options");
    if (auto it = options->find("headers"); it != options->end() && !it->is_null()) {
      if (!it->is_object()) return "field `headers`: " + describeMismatch(*it, "a map");
      for (const auto& [name, value] : it->items())
        if (!value.is_string()) return "field `headers`: " + describeMismatch(value, "a string");
    }
    if (auto it = options->find("customProtocolIpcBlocked"); it != options->end() && !it->is_null())
      if (!it->is_boolean()) return "field `customProtocolIpcBlocked`: " + describeMismatch(*it, "a boolean");
  }
  return std::nullopt;
}

}  // namespace

void Bridge::handleMessage(const std::string& webview, std::string text, std::string documentUrl,
                           MessageReplyPtr reply) {
  // A message dropped or answered by script leaves its reply unanswered: it then answers an
  // empty text.
  if (!app_.webview(webview)) return;
  auto report = [&](const std::string& message) {
    (void)evaluate(webview, "console.error(" + jsString(message) + ")");
  };
  if (text.size() > kMaxRequestBody) return report(tooLargeText("the message"));
  // A document whose address does not parse cannot be classified: drop its message.
  if (!access_.parses(documentUrl)) return;

  MessageCall answer;
  answer.webview = webview;
  answer.document = app_.document(webview);
  answer.documentUrl = documentUrl;
  answer.reply = std::move(reply);
  // The head first: the key and the access table decide before the call's arguments are read.
  bool onWorkers = false;
  std::string command;
  {
    // A page the access table grants nothing has its head looked for at the text's start
    // only: the bridge's own page end writes the head first, and what such a page sends
    // deserves no more reading than that.
    std::string_view readable = text;
    const bool cut = readable.size() > kForeignHeadLimit && !access_.grantsAnything(documentUrl);
    if (cut) readable = readable.substr(0, kForeignHeadLimit);
    auto headTooFar = [] {
      return "the message's cmd, callback, error and " + std::string(protocol::invokeKeyField) +
             " must come within its first " + std::to_string(kForeignHeadLimit >> 10) + " KiB";
    };
    MessageHead head;
    try {
      head = readMessageHead(readable, {"cmd", "callback", "error", protocol::invokeKeyField}, {"payload", "options"});
    } catch (const Json::parse_error& e) {
      return report(cut && e.byte >= readable.size() ? headTooFar() : std::string(e.what()));
    } catch (const Json::exception& e) { return report(e.what()); }
    if (cut && !head.stopped) return report(headTooFar());
    if (auto failure = messageFieldsFailure(head.value, !head.stopped)) return report(*failure);
    InvokeRequest call;
    call.command = head.value["cmd"].get<std::string>();
    call.callback = head.value["callback"].get<uint32_t>();
    call.error = head.value["error"].get<uint32_t>();
    call.invokeKey = head.value[protocol::invokeKeyField].get<std::string>();
    call.origin = documentUrl;
    answer.callback = call.callback;
    answer.error = call.error;
    PageCall page =
        admit(webview, std::move(call), [this, answer](InvokeResponse r) { answerMessage(answer, std::move(r)); });
    if (!page.resolver) return;
    if (auto refusal = access_.refusal(page.request.command, page.window, page.webview, page.request.origin))
      return page.resolver->reject(*refusal);
    onWorkers = runsOnWorkers(page.request.command);
    command = std::move(page.request.command);
  }

  // A command that runs on the workers has its message read there too.
  if (onWorkers) {
    runtime_.spawn([this, text = std::move(text), documentUrl = std::move(documentUrl), answer, command]() mutable {
      readMessage(std::move(text), std::move(documentUrl), std::move(answer), command);
    });
    return;
  }
  readMessage(std::move(text), std::move(documentUrl), std::move(answer), command);
}

void Bridge::readMessage(std::string text, std::string documentUrl, MessageCall answer,
                         const std::string& allowedCommand) {
  auto report = [&](const std::string& message) {
    (void)evaluate(answer.webview, "console.error(" + jsString(message) + ")");
  };
  Json message;
  bool compactBytes = false;
  try {
    // The call's own arguments are the members of `payload`: long ones may stay text.
    auto body = readJsonBody(text, 2);
    message = std::move(body.value);
    compactBytes = body.compactBytes;
  } catch (const Json::exception& e) { return report(e.what()); }
  std::string().swap(text);
  // Only the call's arguments stay compact: the fields of the message are read here as values.
  if (compactBytes && message.is_object())
    for (auto& [name, value] : message.items())
      if (name != "payload") expandCompactBytes(value);
  if (auto failure = messageFieldsFailure(message, true)) return report(*failure);
  InvokeRequest call;
  if (auto options = message.find("options"); options != message.end() && options->is_object()) {
    if (auto it = options->find("headers"); it != options->end() && it->is_object())
      for (const auto& [name, value] : it->items()) call.headers.emplace_back(name, value.get<std::string>());
    if (auto it = options->find("customProtocolIpcBlocked"); it != options->end() && it->is_boolean())
      answer.blocked = it->get<bool>();
  }
  call.command = message["cmd"].get<std::string>();
  call.callback = message["callback"].get<uint32_t>();
  call.error = message["error"].get<uint32_t>();
  call.body = std::move(message["payload"]);
  call.compactBytes = compactBytes;
  call.invokeKey = message[protocol::invokeKeyField].get<std::string>();
  call.origin = std::move(documentUrl);
  answer.callback = call.callback;
  answer.error = call.error;
  answer.isFetch = call.command == protocol::channelFetchCommand;
  const std::string webview = answer.webview;
  const uint64_t document = answer.document;
  PageCall page = admit(
      webview, std::move(call), [this, answer](InvokeResponse r) { answerMessage(answer, std::move(r)); }, document);
  if (!page.resolver) return;
  // The head's command was let through already; another one (a member given twice) is asked anew.
  if (page.request.command != allowedCommand)
    if (auto refusal = access_.refusal(page.request.command, page.window, page.webview, page.request.origin))
      return page.resolver->reject(*refusal);
  dispatch(page);
}

namespace {

// The reply channel's text for a JSON answer: "[callback id, value]", which the page's end
// reads with JSON.parse, as it reads the custom protocol's JSON answers.
std::string replyText(uint32_t callback, std::string_view jsonText) {
  std::string text;
  text.reserve(jsonText.size() + 16);
  text += '[';
  text += std::to_string(callback);
  if (!jsonText.empty()) {
    text += ',';
    text += jsonText;
  }
  text += ']';
  return text;
}

}  // namespace

void Bridge::answerMessage(const MessageCall& call, InvokeResponse response) {
  const std::string& webview = call.webview;
  const uint32_t callback = call.callback, error = call.error;
  const bool blocked = call.blocked, isFetch = call.isFetch;
  MessageReply* reply = call.reply.get();
  // Answers by script get their value written straight into the script: a long one is never
  // copied twice.
  auto answerJson = [&](uint32_t id) {
    std::string script = callbackScriptHead(id, response.data.size() + response.data.size() / 16 + 16);
    appendCallbackValue(script, response.data);
    script += ')';
    (void)evaluate(webview, std::move(script));
  };
  switch (response.kind) {
    case InvokeResponse::Kind::Error:
      if (reply) return reply->reply(replyText(error, response.data));
      answerJson(error);
      return;
    case InvokeResponse::Kind::Json:
      if (!blocked && !isFetch && !response.data.empty() && (response.data[0] == '{' || response.data[0] == '[')) {
        Channel channel(*this, webview, {call.document, originOf(call.documentUrl)}, callback, false);
        (void)channel.send({ChannelPayload::Kind::Json, std::move(response.data)});
      } else if (reply) {
        reply->reply(replyText(callback, response.data));
      } else {
        answerJson(callback);
      }
      return;
    case InvokeResponse::Kind::Raw:
      if (!blocked && !isFetch) {
        Channel channel(*this, webview, {call.document, originOf(call.documentUrl)}, callback, false);
        (void)channel.send({ChannelPayload::Kind::Raw, std::move(response.data)});
      } else {
        std::string script = callbackScriptHead(callback, 0);
        appendByteArrayValue(script, response.data, bytesDecoder_);
        script += ')';
        (void)evaluate(webview, std::move(script));
      }
      return;
  }
}

}  // namespace hlasivo
