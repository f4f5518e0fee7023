#include "host/gtk/permission_store.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace hlasivo::gtk {
namespace {

// The profile's file is trusted for the origin and kind each well-formed line names, and for
// nothing else: every other line is skipped.
TEST(PermissionStore, TakesOnlyWellFormedAnswers) {
  const std::string text =
      "allow\tmicrophone\thttps://hlasivo.app\n"
      "deny\tnotifications\thttp://localhost:8443\n"
      "allow\tcamera\thttps://hlasivo.app/path\n"  // not an origin
      "allow\tcamera\thttps://user@hlasivo.app\n"  // not an origin
      "allow\tcamera\tHTTPS://HLASIVO.APP\n"       // not as the engine writes it
      "allow\tcamera\tjavascript:alert(1)\n"
      "allow\tcamera\thttps://hlasivo.app:99999\n"
      "allow\tcamera\thttps://hlasivo.app:0443\n"
      "allow\teverything\thttps://hlasivo.app\n"  // no such kind
      "ALLOW\tcamera\thttps://hlasivo.app\n"
      "allow camera https://hlasivo.app\n"
      "allow\tcamera\thttps://hlasivo.app\textra\n"
      "allow\tcamera\n"
      "\n"
      "deny\tgeolocation\thttps://a-b.example.org:1";  // no final line end
  const auto answers = PermissionStore::parse(text);
  const std::map<std::string, bool> expected = {{"https://hlasivo.app\tmicrophone", true},
                                                {"http://localhost:8443\tnotifications", false},
                                                {"https://a-b.example.org:1\tgeolocation", false}};
  EXPECT_EQ(answers, expected);
}

// Answers outlive the store through its file, which holds only what it can read back; a file
// that is not the profile's (too large) is ignored whole.
TEST(PermissionStore, KeepsAnswersAcrossRuns) {
  gchar* dir = g_dir_make_tmp("hlasivo-permissions-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string file = std::string(dir) + "/permissions";
  {
    PermissionStore store(file);
    store.remember("https://hlasivo.app", "microphone", true);
    store.remember("https://hlasivo.app", "notifications", false);
    store.remember("https://hlasivo.app/x", "camera", true);  // not an origin: kept for nothing
  }
  PermissionStore again(file);
  EXPECT_EQ(again.answer("https://hlasivo.app", "microphone"), true);
  EXPECT_EQ(again.answer("https://hlasivo.app", "notifications"), false);
  EXPECT_EQ(again.answer("https://hlasivo.app", "camera"), std::nullopt);
  EXPECT_EQ(again.answer("https://other.example", "microphone"), std::nullopt);
  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(file.c_str(), &text, nullptr, nullptr));
  EXPECT_STREQ(text, "allow\tmicrophone\thttps://hlasivo.app\ndeny\tnotifications\thttps://hlasivo.app\n");
  g_free(text);

  std::string big = "allow\tcamera\thttps://hlasivo.app\n";
  big += std::string(2 << 20, '#');
  ASSERT_TRUE(g_file_set_contents(file.c_str(), big.data(), gssize(big.size()), nullptr));
  EXPECT_EQ(PermissionStore(file).answer("https://hlasivo.app", "camera"), std::nullopt);
  g_unlink(file.c_str());
  g_rmdir(dir);
  g_free(dir);
}

}  // namespace
}  // namespace hlasivo::gtk
