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
    case Json::value_t::binary: return isJsonText(value) ? "TEXT" : "BINARY";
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
      // Where the tight loop over "n,n,...]" hands over to the general reader, or must stop.
      "[1,2, 3,4]",
      "[1,2,\n3]",
      "[7,8,[9]]",
      "[0,01]",
      "[255,2555]",
      "[9,1000]",
      "[1,2,3,]",
      "[1,2]]",
      "[1,2,3] x",
      "[1,2,3",
      "[1,2,\"]\",3,4]",
      "[1,2,3,\"]\"]",
      "{\"a\":[1,2],\"b\":[3]}",
      "[" + bytesText(1500).substr(1, 3000) + ",300," + bytesText(1500).substr(1),
      "[" + bytesText(1500).substr(1, 3000) + ", " + bytesText(1500).substr(1),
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

// Long objects and arrays among the members of a long body stay their JSON text, written
// exactly as the JSON library writes the value it reads from them (keys sorted, the last of
// repeated keys, its own spelling of strings and numbers); what it does not write itself
// (\u escapes, faults, deep values) is read as before.
TEST(JsonBody, LongMembersStayTheWritersText) {
  const std::string pad = "\"pad\":\"" + std::string(kJsonTextMin, 'p') + "\"";
  const std::string deep = std::string(300, '[') + "1" + std::string(300, ']');
  struct Case {
    std::string member;
    bool kept;
  };
  const Case cases[] = {
      {"{" + pad + ",\"b\":1,\"a\":{\"d\":[true,null,false],\"c\":\"x\"}}", true},
      {"{ \"z\" : 1 ,\n\t\"a\" : [ 1 , 0 , -7 , 0.5 , 1.0 , 1e2 , 1E-7 , -1.5e300 , 18446744073709551615 , "
       "18446744073709551616 , -9223372036854775809 , 123456789012345678901234567890 ] , " +
           pad + " }",
       true},
      {"{\"a\":1,\"a\":2," + pad + ",\"a\":{\"x\":1},\"b\":[],\"b\":{}}", true},
      {"{\"esc\":\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \x7f\",\"utf\":\"Spouštění 🎙️ — \xE2\x80\xA8\"," + pad +
           "}",
       true},
      {"{\"\xC3\xA9\":1,\"e\":2,\"\xF0\x9F\x8E\x99\":3,\"~\":4,\"A\":5,\"\":6," + pad + "}", true},
      {"{\"__proto__\":{\"x\":1}," + pad + "}", true},
      {"[{\"b\":1,\"a\":2},\"s\"," + pad.substr(6) + "]", true},
      {"[{\"b\":1}," + pad.substr(6) + "," + bytesText(2000) + "]", true},
      {"{\"small\":1}", false},
      {bytesText(kJsonTextMin), false},
      {"[-1," + pad.substr(6) + "]", false},
      {"{\"u\":\"\\u0041\"," + pad + "}", false},
      {"{\"lone\":\"\\ud800\"," + pad + "}", false},
      {"{\"deep\":" + deep + "," + pad + "}", false},
      {"{\"bad\":\"\xC0\x80\"," + pad + "}", false},
      {"{\"big\":1e400," + pad + "}", false},
      {"{\"zero\":-0," + pad + "}", false},
      {"{\"cut\":[1," + pad + "}", false},
  };
  for (const auto& c : cases) {
    for (const std::string& text :
         {"{\"event\":\"e\",\"payload\":" + c.member + "}", "{\"payload\":" + c.member + ",\"event\":\"e\"}"}) {
      SCOPED_TRACE(text.substr(0, 100));
      EXPECT_EQ(ours(text), reference(text));
      JsonBody body;
      try {
        body = readJsonBody(text);
      } catch (const Json::exception&) {
        EXPECT_FALSE(c.kept);
        continue;
      }
      ASSERT_TRUE(body.value.is_object());
      const Json& member = body.value["payload"];
      EXPECT_EQ(isJsonText(member), c.kept);
      if (isJsonText(member)) { EXPECT_EQ(keptJsonText(member), Json::parse(c.member).dump()); }
    }
  }
  // The members of the members, for the message transport, whose call arguments sit one level
  // deeper; small bodies keep nothing as text.
  const std::string message = "{\"cmd\":\"c\",\"payload\":{\"event\":\"e\",\"payload\":" + cases[0].member + "}}";
  EXPECT_TRUE(isJsonText(readJsonBody(message, 2).value["payload"]["payload"]));
  EXPECT_TRUE(isJsonText(readJsonBody(message, 1).value["payload"]));
  EXPECT_FALSE(readJsonBody("{\"a\":{\"b\":1}}").compactBytes);
}

// Damaged long texts read the same way by both, through the writer's path as well.
TEST(JsonBody, AgreesWithTheJsonLibraryOnDamagedLongTexts) {
  std::string records = "[";
  for (int i = 0; records.size() < kJsonTextMin + 2000; ++i)
    records += std::string(i ? "," : "") + "{\"name\":\"p\xC5\x99\\n" + std::to_string(i) +
               "\",\"id\":" + std::to_string(i) + ",\"level\":-" + std::to_string(i) + ".25,\"muted\":true,\"x\":null}";
  const std::string seed = "{\"event\":\"e\",\"payload\":{\"b\":" + records + "],\"a\":[[1],{}]}}";
  const std::string alphabet = "{}[]\",:0123456789-+.eE \\/tfnul\x80\xC3\xA9\xF0";
  std::mt19937 random(20261215);
  for (int i = 0; i < 300; ++i) {
    std::string text = seed;
    // Mostly near the start and the end, where the structure is.
    size_t at = random() % 2 ? random() % 200 : text.size() - 1 - random() % 200;
    switch (random() % 3) {
      case 0: text[at] = alphabet[random() % alphabet.size()]; break;
      case 1: text.erase(at, 1 + random() % 3); break;
      default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
    }
    ASSERT_EQ(ours(text), reference(text)) << text.substr(0, 120);
  }
}

// A handler reads a kept member as the value, or as the text without a copy of the value.
TEST(JsonBody, ArgsReadKeptMembers) {
  const std::string member = "{\"b\":[1,2],\"a\":\"" + std::string(kJsonTextMin, 'x') + "\"}";
  auto body = readJsonBody("{\"event\":\"e\",\"payload\":" + member + "}");
  PageCall call;
  call.request.command = "plugin:event|emit";
  call.request.body = body.value;
  call.request.compactBytes = body.compactBytes;
  Args args(call);
  std::string storage;
  // The kept text is read where the body keeps it; a value that is no text is written out.
  EXPECT_EQ(*args.optionalJsonText("payload", storage).value(), Json::parse(member).dump());
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(*args.optionalJson("payload").value(), Json::parse(member));
  EXPECT_EQ(**args.member("payload"), Json::parse(member));
  EXPECT_EQ(*args.optionalJsonText("event", storage).value(), "\"e\"");
  EXPECT_EQ(storage, "\"e\"");
  EXPECT_FALSE(args.optionalJsonText("missing", storage).value());
  EXPECT_EQ(args.string("payload").error().message,
            "invalid args `payload` for command `emit`: invalid type: map, expected a string");
}

}  // namespace
}  // namespace hlasivo
