// The app, web-view, image and resources families, and the whole granted catalogue.
#include <set>

#include "tests/support/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;
using Families = CommandsTest;

// Walks the access table rather than a written list, so a newly granted command without a handler
// fails here until it gets one or is listed as absent.
TEST_F(Families, EveryGrantedKeyHasAHandler) {
  // Granted, but not part of this program: the page hears that the command does not exist.
  const std::set<std::string> absent = {"plugin:window|activity_name", "plugin:window|scene_identifier",
                                        "plugin:app|register_listener", "plugin:app|remove_listener",
                                        "plugin:webview|internal_toggle_devtools"};
  std::set<std::string> keys;
  for (const auto& [key, entries] : app->config().accessTable.allowed) keys.insert(key);
  // Without this an empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(keys.empty());
  for (const auto& key : keys) {
    if (key.rfind("plugin:", 0) != 0) continue;
    SCOPED_TRACE(key);
    // Starts anew for each key, so that what one command did to the program does not carry over to
    // the next.
    start();
    auto answer = call(key);
    std::string name = key.substr(key.find('|') + 1);
    // For `plugin:app|version` the bar is at position 10, so the family is the 10 - 7 = 3
    // characters after `plugin:`, which is `app`, and the name is what follows the bar.
    std::string family = key.substr(7, key.find('|') - 7);
    if (absent.count(key)) {
      EXPECT_EQ(answer.error(), "Command " + name + " not found");
      continue;
    }
    // Called without arguments a command either works or asks for its arguments; it is
    // never missing.
    EXPECT_NE(answer.error(), "Command " + name + " not found");
    // Being refused by the access table or lacking the whole family would also differ from the
    // missing-command text, so both are ruled out separately.
    EXPECT_NE(answer.error(), "plugin " + family + " not found");
    EXPECT_EQ(answer.error().find("not allowed by ACL"), std::string::npos);
  }
}

TEST_F(Families, AppIdentity) {
  EXPECT_EQ(call("plugin:app|name").value, "Hlasivo");
  EXPECT_EQ(call("plugin:app|version").value, "0.1.2");
  EXPECT_EQ(call("plugin:app|identifier").value, "app.hlasivo.desktop");
  EXPECT_EQ(call(std::string("plugin:app|") + build::shellVersionCommand).value, build::shellVersion);
  auto bundle = call("plugin:app|bundle_type");
  // Null is a proper answer here, so success is checked apart from the value.
  EXPECT_TRUE(bundle.ok);
  EXPECT_EQ(bundle.value, nullptr);
  EXPECT_EQ(call("plugin:app|supports_multiple_windows").value, true);
  // These two are granted but have no handler, and passing arguments does not change the answer.
  for (const char* name : {"register_listener", "remove_listener"}) {
    auto answer = call(std::string("plugin:app|") + name, {{"event", "x"}, {"handler", 1}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

// The refusal comes from the access check and quotes the full key; a granted command without a
// handler is instead reported as not found, by its bare name.
TEST_F(Families, NamesDifferingInCaseOrSpaceAreRefused) {
  // The access table knows the exact names only.
  for (const char* key : {"plugin:app|Version", "plugin:app|version ", "plugin:window|Is_maximized"})
    EXPECT_EQ(call(key).error(), std::string("Command ") + key + " not allowed by ACL");
}

TEST_F(Families, Webviews) {
  start({}, [](ProgramConfig& c) { addWindow(c, "second"); });
  EXPECT_EQ(call("plugin:webview|get_all_webviews").value,
            Json::parse(R"([{"label":"main","windowLabel":"main"},{"label":"second","windowLabel":"second"}])"));
  // Only the second window is resized, so the size in an answer shows which web view it was read
  // from.
  window("second").userResize(1000, 700);
  // Without a label the command means the web view that calls it, here `second`.
  EXPECT_EQ(call("plugin:webview|webview_size", Json::object(), "second").value,
            Json({{"width", 1000}, {"height", 700}}));
  EXPECT_EQ(call("plugin:webview|webview_size", {{"label", ""}}).value, Json({{"width", 1400}, {"height", 900}}));
  // A label wins over the caller: this call comes from the main page and gets the other view's
  // size.
  EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "second"}}).value, Json({{"width", 1000}, {"height", 700}}));
  EXPECT_EQ(call("plugin:webview|webview_position").value, Json({{"x", 0}, {"y", 0}}));
  // An unknown label is an error and does not fall back to the calling view.
  EXPECT_EQ(call("plugin:webview|webview_position", {{"label", "other"}}).error(), "webview not found");
  EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "other"}}).error(), "webview not found");
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools").error(), "Command internal_toggle_devtools not found");
}

TEST_F(Families, ImagesLiveUntilClosed) {
  // 24 bytes, enough for 3 x 2 pixels of 4 bytes and equally for the 2 x 3 image made later. The
  // values include 0 and 255, the ends of the byte range.
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 250, 251, 252, 253, 0, 0, 0, 255, 9, 9, 9, 9, 10, 11, 12, 13};
  auto made = call("plugin:image|new", {{"rgba", pixels}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(made.ok) << made.value;
  uint32_t rid = made.value.get<uint32_t>();
  // 0 must not be handed out, as the end of this test expects it to be refused as a resource id.
  EXPECT_NE(rid, 0u);
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).value, Json({{"width", 3}, {"height", 2}}));
  auto rgba = call("plugin:image|rgba", {{"rid", rid}});
  // The pixels come back as raw bytes and not as a JSON array, so they are compared through `raw`.
  ASSERT_TRUE(rgba.ok && rgba.isRaw);
  EXPECT_EQ(rgba.raw, std::string(pixels.begin(), pixels.end()));

  // Another page does not reach it.
  start({}, [](ProgramConfig& c) { addWindow(c, "second"); });
  // The program was started again with a second window, so the image has to be made anew and rid
  // replaced by the new id.
  made = call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 3}});
  rid = made.value.get<uint32_t>();
  // The id is valid in the main page, yet the other page gets the same words as for an id that
  // does not exist.
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}, "second").error(),
            "The resource id " + std::to_string(rid) + " is invalid.");

  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}).value, nullptr);
  const std::string invalid = "The resource id " + std::to_string(rid) + " is invalid.";
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", rid}}).error(), invalid);
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).error(), invalid);
  // Closing is not repeatable: the second close of an id fails like any other use of it.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}).error(), invalid);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", 0}}).error(), "The resource id 0 is invalid.");
}

// Pixels of a real size arrive as a long byte array, which the body reader keeps compact:
// the image holds the same bytes, and a bad element or size fails with the same words.
TEST_F(Families, LargeImagesFromLongByteArrays) {
  std::vector<uint8_t> pixels(64 * 48 * 4);
  // Since 13 * 256 is a multiple of 256, i * 13 alone would repeat every 256 bytes. Adding i / 256
  // shifts each run by one, so byte 0 is 0 and byte 256 is 1, and a block that was moved or
  // doubled would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + i / 256);
  auto made = call("plugin:image|new", {{"rgba", pixels}, {"width", 64}, {"height", 48}});
  ASSERT_TRUE(made.ok) << made.value;
  auto rgba = call("plugin:image|rgba", {{"rid", made.value.get<uint32_t>()}});
  ASSERT_TRUE(rgba.ok && rgba.isRaw);
  EXPECT_EQ(rgba.raw, std::string(pixels.begin(), pixels.end()));

  // The length has to match exactly, so too many bytes are refused as well: 64 * 47 * 4 = 12032,
  // against the 12288 given.
  EXPECT_EQ(call("plugin:image|new", {{"rgba", pixels}, {"width", 64}, {"height", 47}}).error(),
            "the RGBA data holds 12288 bytes, but a 64x47 image needs 12032");
  Json bad = pixels;
  // 256 is the first integer that does not fit a byte, and it sits deep in the array, so the
  // elements must be checked well past the beginning.
  bad[5000] = 256;
  EXPECT_EQ(call("plugin:image|new", {{"rgba", bad}, {"width", 64}, {"height", 48}}).error(),
            "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8");
  // Overwrites the same element, leaving one fault at a time. A fraction is a wrong type, while
  // 256 was a wrong value of the right type.
  bad[5000] = 2.5;
  EXPECT_EQ(call("plugin:image|new", {{"rgba", bad}, {"width", 64}, {"height", 48}}).error(),
            "invalid args `rgba` for command `new`: invalid type: floating point `2.5`, expected u8");
  // A number written as a string is not converted.
  EXPECT_EQ(call("plugin:image|new", {{"rgba", pixels}, {"width", "64"}, {"height", 48}}).error(),
            "invalid args `width` for command `new`: invalid type: string \"64\", expected u32");
}

TEST_F(Families, ImageFailures) {
  EXPECT_EQ(call("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}).error(),
            "the RGBA data holds 3 bytes, but a 1x1 image needs 4");
  // Four elements are the right length for one pixel, so the element 300 is the only fault.
  EXPECT_EQ(call("plugin:image|new", {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}}).error(),
            "invalid args `rgba` for command `new`: invalid value: integer `300`, expected u8");
  // The missing width is what gets reported, although the pixel list is empty too.
  EXPECT_EQ(call("plugin:image|new", {{"rgba", Json::array()}, {"height", 1}}).error(),
            "invalid args `width` for command `new`: command new missing required key width");
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", "1"}}).error(),
            "invalid args `rid` for command `rgba`: invalid type: string \"1\", expected u32");
  const std::string fixed = "loading images from encoded bytes or from files is not built into this program";
  EXPECT_EQ(call("plugin:image|from_bytes", {{"bytes", {137, 80, 78, 71}}}).error(), fixed);
  EXPECT_EQ(call("plugin:image|from_path", {{"path", "/usr/share/icons/a.png"}}).error(), fixed);
  // An icon argument given as encoded bytes or as a path meets the same wall.
  auto menu = call("plugin:menu|new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", "/a.png"}}}});
  // The menu command passes the image message on as it is, without the `invalid args` prefix that
  // other bad arguments get.
  EXPECT_EQ(menu.error(), fixed);
}

}  // namespace
}  // namespace hlasivo
