// The call-body reader against the JSON library's own parser: the same values (down to the
// number types), the same failures with the same messages, and long byte arrays kept compact
// until a reader asks for them as JSON.
#include "bridge/json_body.h"

#include <gtest/gtest.h>

#include <random>

#include "bridge/args.h"

namespace hlasivo {
namespace {

// The value with every node's type spelled out, so that 1 (unsigned) and 1 (signed) differ.
std::string typed(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& [k, v] : value.items()) out += Json(k).dump() + ":" + typed(v) + ",";
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& v : value) out += typed(v) + ",";
      return out + "]";
    }
    case Json::value_t::number_unsigned: return "u" + value.dump();
    case Json::value_t::number_integer: return "i" + value.dump();
    case Json::value_t::number_float: return "f" + value.dump();
    case Json::value_t::binary: return "BINARY";
    default: return value.dump();
  }
}

// What Json::parse makes of `text`: the typed value or the failure's message.
std::string reference(const std::string& text) {
  try {
    return typed(Json::parse(text));
  } catch (const Json::exception& e) { return std::string("error: ") + e.what(); }
}

std::string ours(const std::string& text) {
  try {
    auto body = readJsonBody(text);
    expandCompactBytes(body.value);
    return typed(body.value);
  } catch (const Json::exception& e) { return std::string("error: ") + e.what(); }
}

std::string bytesText(size_t count, unsigned modulo = 256) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(i % modulo);
  return out + "]";
}

TEST(JsonBody, ReadsWhatTheJsonLibraryReads) {
  const std::string deep = std::string(300, '[') + "1" + std::string(300, ']');
  const std::string cases[] = {
      "{}",
      "[]",
      " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n",
      "null",
      "true",
      "false",
      "0",
      "-0",
      "7",
      "1.5",
      "-1.5e-3",
      "1E+2",
      "1e5",
      "0.1",
      "123456789012345678901234567890",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e400",
      "-1e400",
      "\"plain\"",
      "\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t\"",
      "\"\\u0041\\u00e9\\ud83d\\ude00\"",
      "\"\\ud800\"",
      "\"\\u00\"",
      "\"Spouštění Hlasivo… 🎙️\"",
      "\"\xC0\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE0\x9F\x80\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xC3\"",
      "\"\x80\"",
      "\"tab\there\"",
      "\"\x7f\"",
      "{\"a\":1,\"a\":2}",
      "{\"b\":1,\"a\":{\"c\":[true,null]}}",
      deep,
      "\xEF\xBB\xBF{}",
      "{} x",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "[1,]",
      "[,1]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{a:1}",
      "tru",
      "nul",
      "[1 2]",
      "",
      " ",
      "[256,1]",
      "[1,256]",
      "[1,-1]",
      "[1,1.0]",
      "[1,\"x\"]",
      "[00]",
      "[1e2]",
      "[255]",
      "[1 ,2 ,3]",
      "{\"rgba\":" + bytesText(1023) + ",\"width\":1}",
      bytesText(1024),
      bytesText(5000),
      bytesText(5000, 300),
      bytesText(2000) + " ",
      "[" + bytesText(2000) + "," + bytesText(3) + "]",
      bytesText(2000).insert(3000, " "),
      bytesText(2000).insert(3000, "x"),
      bytesText(2000).erase(4000),
      "{\"a\":" + bytesText(1500) + "}",
  };
  for (const auto& text : cases) EXPECT_EQ(ours(text), reference(text)) << text.substr(0, 80);
}

// Texts near valid ones, cut and changed at random, read the same way by both.
TEST(JsonBody, AgreesWithTheJsonLibraryOnDamagedTexts) {
  const std::string seeds[] = {
      R"({"cmd":"plugin:image|new","payload":{"rgba":[1,2,3,250],"width":1,"height":1},"n":-12.5e3})",
      R"([{"id":1,"name":"přítomen","muted":false,"level":0.25},{"id":2,"name":"a\nb","x":null}])",
      bytesText(1100),
  };
  const std::string alphabet = "{}[]\",:0123456789-+.eE \\/tfnul\x80\xC3\xA9\xF0";
  std::mt19937 random(20261214);
  for (int i = 0; i < 4000; ++i) {
    std::string text = seeds[i % 3];
    int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    ASSERT_EQ(ours(text), reference(text)) << text.substr(0, 120);
  }
}

TEST(JsonBody, LongByteArraysStayCompactUntilReadAsJson) {
  auto body = readJsonBody("{\"rgba\":" + bytesText(kCompactByteArrayMin) + ",\"short\":" + bytesText(10) + "}");
  EXPECT_TRUE(body.compactBytes);
  EXPECT_TRUE(isCompactBytes(body.value["rgba"]));
  EXPECT_EQ(compactBytes(body.value["rgba"]).size(), kCompactByteArrayMin);
  EXPECT_EQ(compactBytes(body.value["rgba"])[300], 300 % 256);
  EXPECT_TRUE(body.value["short"].is_array());
  EXPECT_FALSE(readJsonBody(bytesText(kCompactByteArrayMin - 1)).compactBytes);
  EXPECT_FALSE(readJsonBody(bytesText(kCompactByteArrayMin, 257)).compactBytes);

  // A handler that reads the argument as JSON sees the array, and the JSON reader's words for
  // a wrong type name it as a sequence.
  PageCall call;
  call.request.command = "plugin:image|new";
  call.request.body = body.value;
  call.request.compactBytes = body.compactBytes;
  Args args(call);
  auto rgba = args.json("rgba");
  ASSERT_TRUE(rgba);
  EXPECT_EQ(*rgba, Json::parse(bytesText(kCompactByteArrayMin)));
  auto member = args.member("rgba");
  ASSERT_TRUE(member);
  EXPECT_TRUE(isCompactBytes(**member));
  EXPECT_EQ(args.string("rgba").error().message,
            "invalid args `rgba` for command `new`: invalid type: sequence, expected a string");
}

}  // namespace
}  // namespace hlasivo
