#include "bridge/message_head.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/page_json.h"

namespace hlasivo {

namespace {

// The library's reader drives this with every token; only the top level and the members of a
// top-level object are kept.
class HeadReader {
 public:
  HeadReader(Json& head, std::initializer_list<std::string_view> wanted, std::initializer_list<std::string_view> kept)
      : head_(head), wanted_(wanted), kept_(kept) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return depth_ == 0 || depth_ == 1 ? scalar(std::move(value)) : true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (auto* parse = dynamic_cast<const Json::parse_error*>(&e)) throw *parse;
    throw Json::other_error::create(500, e.what(), nullptr);
  }

  bool exceeded() const { return exceeded_; }
  bool stopped() const { return stopped_; }

 private:
  // A value at the top level, or a member of the top-level object.
  bool scalar(Json value) {
    if (depth_ == 0) {
      head_ = std::move(value);
      return true;
    }
    if (depth_ == 1 && topIsObject_) return member(std::move(value));
    return true;
  }
  bool open(Json placeholder) {
    if (++depth_ > kMaxPageJsonDepth) {
      exceeded_ = true;
      return false;
    }
    if (depth_ == 1) {
      topIsObject_ = placeholder.is_object();
      head_ = std::move(placeholder);
    } else if (depth_ == 2 && topIsObject_ && keeps(key_)) {
      head_[key_] = std::move(placeholder);  // the member's value is skipped; it ends with close()
      seen(key_);
    }
    return true;
  }
  bool close() {
    if (depth_-- == 2 && topIsObject_) return counted();
    return true;
  }
  bool member(Json value) {
    if (!keeps(key_)) return true;
    head_[key_] = std::move(value);
    seen(key_);
    return counted();
  }
  // Only the members asked for are kept: a text of many others costs no memory for them.
  bool keeps(std::string_view name) const {
    for (auto list : {wanted_, kept_})
      for (std::string_view kept : list)
        if (name == kept) return true;
    return false;
  }
  void seen(std::string_view name) {
    size_t bit = 0;
    for (std::string_view wanted : wanted_) {
      if (name == wanted) seen_ |= uint64_t(1) << bit;
      ++bit;
    }
  }
  // After each whole member: false stops the reader once every wanted member has come.
  bool counted() {
    if (seen_ != (uint64_t(1) << wanted_.size()) - 1) return true;
    stopped_ = true;
    return false;
  }

  Json& head_;
  std::initializer_list<std::string_view> wanted_;
  std::initializer_list<std::string_view> kept_;
  size_t depth_ = 0;
  bool topIsObject_ = false;
  std::string key_;
  uint64_t seen_ = 0;  // a bit for each wanted member that has come
  bool exceeded_ = false;
  bool stopped_ = false;
};

}  // namespace

MessageHead readMessageHead(std::string_view text, std::initializer_list<std::string_view> wanted,
                            std::initializer_list<std::string_view> kept) {
  MessageHead head;
  HeadReader reader(head.value, wanted, kept);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) && reader.exceeded()) throwNestingTooDeep(text);
  head.stopped = reader.stopped();
  return head;
}

}  // namespace hlasivo
