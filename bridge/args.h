// Decoding of a page call's named arguments.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.h"
#include "ground/result.h"

namespace hlasivo {

// The command name without its "plugin:{family}|" part.
std::string_view bareCommandName(std::string_view command);

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalidArgs(std::string_view command, std::string_view key, std::string_view detail);

// Reads one argument of a call and reports failures in the bridge's words.
class Args {
 public:
  explicit Args(const PageCall& call) : call_(call) {}

  // The raw JSON member; a missing one (or a body that is not an object) fails.
  Result<Json> json(std::string_view key) const;
  // The member itself, as the body holds it: long byte arrays may be compact (json_body.h).
  Result<const Json*> member(std::string_view key) const;
  // Absent and null both give std::nullopt.
  Result<std::optional<Json>> optionalJson(std::string_view key) const;
  // The member's JSON text as Json::dump writes it: a view of the text where the body kept
  // it (json_body.h), which lives as long as the call, else of `storage`, where the value is
  // written; absent and null both give std::nullopt. Throws what Json::dump throws.
  Result<std::optional<std::string_view>> optionalJsonText(std::string_view key, std::string& storage) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optionalString(std::string_view key) const;
  Result<uint32_t> u32(std::string_view key) const;
  Result<std::optional<uint32_t>> optionalU32(std::string_view key) const;
  Result<int32_t> i32(std::string_view key) const;
  Result<uint64_t> u64(std::string_view key) const;
  Result<double> f64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optionalBoolean(std::string_view key) const;

  // Wraps a detail (the JSON reader's message or a rule text) in the invalid-args form.
  Error fail(std::string_view key, std::string_view detail) const;

 private:
  Json plain(const Json& value) const;
  const PageCall& call_;
  // Members the body kept as text, read back into values for member().
  mutable std::list<Json> expanded_;
};

// The JSON reader's words for a value of the wrong shape: "invalid type: string \"x\", expected u32".
std::string describeMismatch(const Json& value, std::string_view expected);

}  // namespace hlasivo
