// The per-web-view tables of the objects a page holds by rid.
#include "bridge/commands/resources.h"

#include <gtest/gtest.h>

namespace hlasivo {
namespace {

struct Counted final : Resource {
  void close() override { ++closes; }
  int closes = 0;
};

// One rid per object and web view: handing the page an object it holds answers its rid; a
// closed or dropped rid is gone, and the object then gets a new one.
TEST(ResourceTables, OneRidPerObjectAndWebView) {
  ResourceTables tables;
  auto object = std::make_shared<Counted>();
  auto another = std::make_shared<Counted>();
  const uint32_t rid = tables.add("main", object);
  EXPECT_EQ(tables.add("main", object), rid);
  EXPECT_EQ(tables.size("main"), 1u);
  const uint32_t anothers = tables.add("main", another);
  EXPECT_NE(anothers, rid);
  const uint32_t elsewhere = tables.add("other", object);
  EXPECT_NE(elsewhere, rid);
  EXPECT_NE(elsewhere, anothers);
  EXPECT_EQ(tables.size("main"), 2u);
  EXPECT_EQ(tables.size("other"), 1u);

  EXPECT_TRUE(tables.close("main", rid));
  EXPECT_EQ(object->closes, 1);
  EXPECT_EQ(tables.find("main", rid), nullptr);
  EXPECT_EQ(tables.close("main", rid).error().message, "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(tables.find("other", elsewhere), object);
  const uint32_t again = tables.add("main", object);
  EXPECT_GT(again, elsewhere);
  EXPECT_EQ(tables.add("main", object), again);
  EXPECT_EQ(tables.size("main"), 2u);

  tables.drop("main");
  EXPECT_EQ(tables.size("main"), 0u);
  EXPECT_EQ(object->closes, 1);  // dropping releases without closing
  EXPECT_GT(tables.add("main", another), again);
  EXPECT_EQ(tables.find("other", elsewhere), object);
}

}  // namespace
}  // namespace hlasivo
