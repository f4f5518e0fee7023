#include "bridge/page_json.h"

#include <string>

namespace hlasivo {

namespace {

// The library's own DOM builder, with the nesting counted: an array or object one level too
// deep stops the parse before it is built.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit DepthLimitedBuilder(Json& root) : json_sax_dom_parser(root, true) {}

  bool start_object(std::size_t length) {
    if (++depth_ > kMaxPageJsonDepth) return tooDeep();
    return json_sax_dom_parser::start_object(length);
  }
  bool start_array(std::size_t length) {
    if (++depth_ > kMaxPageJsonDepth) return tooDeep();
    return json_sax_dom_parser::start_array(length);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  bool exceeded() const { return exceeded_; }

 private:
  bool tooDeep() {
    exceeded_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool exceeded_ = false;
};

// Where the first array or object beyond the limit opens, counted as the reader counts
// (for its message only: the refusal itself is the builder's).
nlohmann::detail::position_t positionOfExcess(std::string_view text) {
  nlohmann::detail::position_t position;
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    ++position.chars_read_total;
    ++position.chars_read_current_line;
    if (c == '\n') {
      ++position.lines_read;
      position.chars_read_current_line = 0;
    }
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxPageJsonDepth) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return position;
}

}  // namespace

Json parsePageJson(std::string_view text) {
  Json value;
  DepthLimitedBuilder builder(value);
  // Other failures throw from inside, with the reader's message.
  if (!Json::sax_parse(text.begin(), text.end(), &builder) && builder.exceeded()) throwNestingTooDeep(text);
  return value;
}

void throwNestingTooDeep(std::string_view text) {
  throw Json::parse_error::create(
      101, positionOfExcess(text),
      "syntax error while parsing value - nesting deeper than " + std::to_string(kMaxPageJsonDepth) + " levels",
      nullptr);
}

}  // namespace hlasivo
