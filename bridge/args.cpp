/*
 * Looks up named arguments in a call's JSON body and converts them to C++ types, or returns an
 * error text naming the key and command. Required getters go through json and member, optional
 * ones through optionalJson, and the type check follows on the plain value. A body may hold
 * members in a compact or textual form, which plain and member turn back into ordinary JSON before
 * a getter looks at the type. A raw bytes body has no named members, so lookups in it fail,
 * optional ones included.
 */
#include "bridge/args.h"

#include <cmath>
#include <limits>

#include "bridge/json_body.h"

namespace hlasivo {

// "plugin:a|b" gives "b", and so does "plugin:a|b|c", since the name ends at a second bar. A
// "plugin:" command without a bar gives an empty name; a command without the prefix is returned
// whole. The result is a view into the argument.
std::string_view bareCommandName(std::string_view command) {
  if (command.rfind("plugin:", 0) != 0) return command;
  auto bar = command.find('|');
  if (bar == std::string_view::npos) return {};
  auto rest = command.substr(bar + 1);
  return rest.substr(0, rest.find('|'));
}

std::string invalidArgs(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string describeMismatch(const Json& value, std::string_view expected) {
  std::string actual;
  switch (value.type()) {
    case Json::value_t::null: actual = "null"; break;
    case Json::value_t::boolean:
      actual = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
      break;
    case Json::value_t::string: actual = "string " + value.dump(); break;
    case Json::value_t::number_integer: actual = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_unsigned: actual = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: actual = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::array: actual = "sequence"; break;
    case Json::value_t::object: actual = "map"; break;
    // A compact byte array stands for a JSON array, so it is named as one.
    case Json::value_t::binary: actual = isCompactBytes(value) ? "sequence" : "value"; break;
    default: actual = "value"; break;
  }
  return "invalid type: " + actual + ", expected " + std::string(expected);
}

Error Args::fail(std::string_view key, std::string_view detail) const {
  return Error{invalidArgs(bareCommandName(call_.request.command), key, detail)};
}

Result<std::optional<Json>> Args::optionalJson(std::string_view key) const {
  std::string command(bareCommandName(call_.request.command));
  if (std::holds_alternative<RawBody>(call_.request.body))
    return fail(key, "command " + command + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(call_.request.body);
  // A body that is not an object counts as one without the key, whereas member reports an error
  // for it.
  if (!body.is_object()) return std::optional<Json>();
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<Json>();
  return std::optional<Json>(plain(*it));
}

Result<std::optional<std::string_view>> Args::optionalJsonText(std::string_view key, std::string& storage) const {
  std::string command(bareCommandName(call_.request.command));
  if (std::holds_alternative<RawBody>(call_.request.body))
    return fail(key, "command " + command + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(call_.request.body);
  if (!body.is_object()) return std::optional<std::string_view>();
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<std::string_view>();
  if (isJsonText(*it)) return std::optional<std::string_view>(keptJsonText(*it));
  // Compact bytes must be expanded before dumping to come out as an array; without the flag the
  // member is dumped directly, which saves a copy. The returned view points into storage, so it
  // holds until the caller changes that string.
  storage = call_.request.compactBytes ? plain(*it).dump() : it->dump();
  return std::optional<std::string_view>(storage);
}

// Works on a copy, so the call's body stays as it came. The walk over the value is skipped when
// the request is not marked as holding compact bytes.
Json Args::plain(const Json& value) const {
  Json copy = value;
  if (call_.request.compactBytes) expandCompactBytes(copy);
  return copy;
}

// A null member counts as present here, so a required u32 given null fails later with "invalid
// type: null, expected u32" and not as a missing key.
Result<const Json*> Args::member(std::string_view key) const {
  std::string command(bareCommandName(call_.request.command));
  if (std::holds_alternative<RawBody>(call_.request.body))
    return fail(key, "command " + command + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(call_.request.body);
  if (body.is_object()) {
    auto it = body.find(key);
    if (it != body.end()) {
      if (!isJsonText(*it)) return &*it;
      // A list keeps its elements in place as it grows, so pointers returned earlier stay valid as
      // long as this Args. Each such call appends, even from a const method, so one Args must not
      // be shared between threads without a lock.
      expanded_.push_back(plain(*it));
      return &expanded_.back();
    }
  }
  return fail(key, "command " + command + " missing required key " + std::string(key));
}

Result<Json> Args::json(std::string_view key) const {
  auto value = member(key);
  if (!value) return value.error();
  return plain(**value);
}

namespace {

template <class T>
std::optional<T> integerOf(const Json& v) {
  // Unsigned is tested first because is_number_integer is also true for unsigned values. For u32,
  // 4294967295 fits and 4294967296 falls through to nullopt.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u <= uint64_t(std::numeric_limits<T>::max())) return T(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    // The i < 0 test comes before the cast to uint64_t, where -1 would turn into a huge number and
    // fail the upper bound even for a signed T.
    if (i >= int64_t(std::numeric_limits<T>::min()) &&
        (i < 0 || uint64_t(i) <= uint64_t(std::numeric_limits<T>::max())))
      return T(i);
  } else if (v.is_number_float()) {
    // Page numbers are doubles; whole values are accepted as integers.
    double d = v.get<double>();
    // 3.0 becomes 3, while 3.5 fails the comparison with its floor; NaN and infinities are turned
    // away first.
    if (std::isfinite(d) && d == std::floor(d) && d >= double(std::numeric_limits<T>::min()) &&
        d <= double(std::numeric_limits<T>::max()))
      return T(d);
  }
  return std::nullopt;
}

// A number that does not fit gives "invalid value: -1, expected u32"; a value of another kind
// gives the "invalid type" wording of describeMismatch.
template <class T>
Result<T> integer(const Args& args, std::string_view key, const Json& v, std::string_view expected) {
  if (auto n = integerOf<T>(v)) return *n;
  if (v.is_number()) return args.fail(key, "invalid value: " + v.dump() + ", expected " + std::string(expected));
  return args.fail(key, describeMismatch(v, expected));
}

}  // namespace

Result<std::string> Args::string(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  if (!v->is_string()) return fail(key, describeMismatch(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optionalString(std::string_view key) const {
  auto v = optionalJson(key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return fail(key, describeMismatch(**v, "a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<uint32_t> Args::u32(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  return integer<uint32_t>(*this, key, *v, "u32");
}

// Absent or null is a success without a value, but a present value of the wrong type or range is
// still an error.
Result<std::optional<uint32_t>> Args::optionalU32(std::string_view key) const {
  auto v = optionalJson(key);
  if (!v) return v.error();
  if (!*v) return std::optional<uint32_t>();
  auto n = integer<uint32_t>(*this, key, **v, "u32");
  if (!n) return n.error();
  return std::optional<uint32_t>(*n);
}

Result<int32_t> Args::i32(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  return integer<int32_t>(*this, key, *v, "i32");
}

Result<uint64_t> Args::u64(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  return integer<uint64_t>(*this, key, *v, "u64");
}

// Integers are accepted as well, so 7 reads as 7.0.
Result<double> Args::f64(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  if (!v->is_number()) return fail(key, describeMismatch(*v, "f64"));
  return v->get<double>();
}

// There is no coercion: 1 or "true" is refused as a type mismatch.
Result<bool> Args::boolean(std::string_view key) const {
  auto v = json(key);
  if (!v) return v.error();
  if (!v->is_boolean()) return fail(key, describeMismatch(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::optional<bool>> Args::optionalBoolean(std::string_view key) const {
  auto v = optionalJson(key);
  if (!v) return v.error();
  if (!*v) return std::optional<bool>();
  if (!(*v)->is_boolean()) return fail(key, describeMismatch(**v, "a boolean"));
  return std::optional<bool>((*v)->get<bool>());
}

}  // namespace hlasivo
