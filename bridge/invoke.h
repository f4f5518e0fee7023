// One page call as the command handlers see it, and the way they answer it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ground/http.h"

namespace hlasivo {

class Application;

using Json = nlohmann::json;

// The body of a call: a parsed JSON value, or raw bytes.
struct RawBody {
  std::string bytes;
};
using InvokeBody = std::variant<Json, RawBody>;

struct InvokeRequest {
  std::string command;
  uint32_t callback = 0;
  uint32_t error = 0;
  std::string origin;  // address of the calling document
  InvokeBody body = Json::object();
  // The JSON body holds compact byte arrays (see json_body.h); Args hands them out as arrays.
  bool compactBytes = false;
  HeaderList headers;
  std::string invokeKey;
};

// What a handler produces: JSON text, raw bytes, or an error value as JSON text.
struct InvokeResponse {
  enum class Kind { Json, Raw, Error };
  Kind kind = Kind::Json;
  std::string data;

  static InvokeResponse json(std::string text) { return {Kind::Json, std::move(text)}; }
  static InvokeResponse raw(std::string bytes) { return {Kind::Raw, std::move(bytes)}; }
  static InvokeResponse error(std::string jsonText) { return {Kind::Error, std::move(jsonText)}; }
  // A failure whose value is a message, sent as a JSON string.
  static InvokeResponse errorMessage(const std::string& message) { return {Kind::Error, jsonText(Json(message))}; }
  // JSON text of a value; bytes of its texts that are not UTF-8 (a message may quote what a
  // page sent, byte for byte) are written as U+FFFD rather than failing.
  static std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
};

// Answers one call exactly once, from any thread; later answers are ignored.
class InvokeResolver {
 public:
  using Sink = std::function<void(InvokeResponse)>;
  explicit InvokeResolver(Sink sink) : sink_(std::move(sink)) {}

  void respond(InvokeResponse response) {
    if (answered_.exchange(true)) return;
    auto sink = std::move(sink_);
    sink(std::move(response));
  }
  void resolve(const Json& value) { respond(InvokeResponse::json(InvokeResponse::jsonText(value))); }
  void resolveJsonText(std::string text) { respond(InvokeResponse::json(std::move(text))); }
  void resolveRaw(std::string bytes) { respond(InvokeResponse::raw(std::move(bytes))); }
  void reject(const std::string& message) { respond(InvokeResponse::errorMessage(message)); }
  bool answered() const { return answered_; }

 private:
  Sink sink_;
  std::atomic<bool> answered_{false};
};

struct PageCall {
  Application* app = nullptr;
  InvokeRequest request;
  std::string window;     // label of the calling window
  std::string webview;    // label of the calling web view
  uint64_t document = 0;  // the web view's document when the call came (Application::document)
  std::shared_ptr<InvokeResolver> resolver;
};

}  // namespace hlasivo
