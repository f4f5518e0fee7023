// Menus and tray icons made and changed by the page.
#include "tests/support/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

class MenusAndTrays : public CommandsTest {
 protected:
  // "plugin:menu|new"; answers [rid, id].
  std::pair<uint32_t, std::string> newMenu(const std::string& kind, Json options,
                                           std::optional<uint32_t> channel = {}) {
    Json args = {{"kind", kind}, {"options", std::move(options)}};
    if (channel) args["handler"] = "__CHANNEL__:" + std::to_string(*channel);
    auto answer = call("plugin:menu|new", args);
    EXPECT_TRUE(answer.ok) << answer.value;
    if (!answer.ok) return {0, ""};
    return {answer.value[0].get<uint32_t>(), answer.value[1].get<std::string>()};
  }
  // The kinds and ids of a menu's items, as the page reads them.
  std::vector<std::pair<std::string, std::string>> items(uint32_t rid, const std::string& kind = "Menu") {
    auto answer = call("plugin:menu|items", {{"rid", rid}, {"kind", kind}});
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : answer.value) out.emplace_back(item[2].get<std::string>(), item[1].get<std::string>());
    return out;
  }
  uint32_t image(uint32_t width, uint32_t height, uint8_t fill) {
    return call(
               "plugin:image|new",
               {{"rgba", std::vector<uint8_t>(size_t(width) * height * 4, fill)}, {"width", width}, {"height", height}})
        .value.get<uint32_t>();
  }
  const memory::TrayRecord& lastTray() { return *shell->trays().back(); }
};

using Items = std::vector<std::pair<std::string, std::string>>;

TEST_F(MenusAndTrays, AnItemAndItsAttributes) {
  auto [rid, id] = newMenu("MenuItem", {{"id", "hello"}, {"text", "Hello"}, {"accelerator", "Ctrl+H"}});
  EXPECT_EQ(id, "hello");
  Json self = {{"rid", rid}, {"kind", "MenuItem"}};
  auto with = [&](Json extra) {
    Json args = self;
    args.update(extra);
    return args;
  };
  EXPECT_EQ(call("plugin:menu|text", self).value, "Hello");
  EXPECT_EQ(call("plugin:menu|set_text", with({{"text", "Ahoj"}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|text", self).value, "Ahoj");
  EXPECT_EQ(call("plugin:menu|is_enabled", self).value, true);
  EXPECT_EQ(call("plugin:menu|set_enabled", with({{"enabled", false}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|is_enabled", self).value, false);
  EXPECT_EQ(call("plugin:menu|set_accelerator", with({{"accelerator", nullptr}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|is_checked", self).error(), "a MenuItem does not support `is_checked`");
  // The rid with another kind names nothing.
  EXPECT_EQ(call("plugin:menu|text", {{"rid", rid}, {"kind", "Check"}}).error(),
            "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(call("plugin:menu|text", {{"rid", rid}, {"kind", "Radio"}}).error(),
            "invalid args `kind` for command `text`: unknown variant `Radio`, expected one of `Menu`, `MenuItem`, "
            "`Predefined`, `Submenu`, `Check`, `Icon`");
  EXPECT_EQ(call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "x"}}}}).error(),
            "invalid args `options` for command `new`: missing field `text`");
}

TEST_F(MenusAndTrays, CheckAndIconItems) {
  auto [check, checkId] = newMenu("Check", {{"text", "Mute"}, {"checked", true}});
  Json self = {{"rid", check}, {"kind", "Check"}};
  EXPECT_EQ(call("plugin:menu|is_checked", self).value, true);
  EXPECT_EQ(call("plugin:menu|set_checked", {{"rid", check}, {"kind", "Check"}, {"checked", false}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|is_checked", self).value, false);
  // Choosing it turns it over, as the platform's menu does.
  shell->chooseMenuItem(checkId);
  EXPECT_EQ(call("plugin:menu|is_checked", self).value, true);

  auto [icon, iconId] = newMenu("Icon", {{"text", "Pic"}, {"icon", image(2, 2, 7)}});
  EXPECT_EQ(call("plugin:menu|set_icon", {{"rid", icon}, {"kind", "Icon"}, {"icon", image(1, 1, 9)}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|set_icon", {{"rid", icon}, {"kind", "Icon"}, {"icon", nullptr}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|set_icon", {{"rid", icon}, {"kind", "Icon"}, {"icon", 999999}}).error(),
            "The resource id 999999 is invalid.");
}

TEST_F(MenusAndTrays, MenusHoldItems) {
  auto [item, itemId] = newMenu("MenuItem", {{"text", "Held"}});
  auto [menu, menuId] = newMenu(
      "Menu",
      {{"items", Json::array({Json::array({item, "MenuItem"}),
                              {{"id", "inline"}, {"text", "Inline"}},
                              {{"item", "Separator"}},
                              {{"id", "chk"}, {"text", "Check"}, {"checked", true}},
                              {{"id", "sub"}, {"text", "Sub"}, {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}})}});
  EXPECT_EQ(items(menu), (Items{{"MenuItem", itemId},
                                {"MenuItem", "inline"},
                                {"Predefined", items(menu)[2].second},
                                {"Check", "chk"},
                                {"Submenu", "sub"}}));
  auto sub = call("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "sub"}}).value;
  ASSERT_TRUE(sub.is_array());
  EXPECT_EQ(items(sub[0].get<uint32_t>(), "Submenu"), (Items{{"MenuItem", "deep"}}));
  EXPECT_EQ(call("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "deep"}}).value, nullptr);

  auto [first, firstId] = newMenu("MenuItem", {{"id", "first"}, {"text", "First"}});
  Json self = {{"rid", menu}, {"kind", "Menu"}};
  auto with = [&](Json extra) {
    Json args = self;
    args.update(extra);
    return args;
  };
  EXPECT_EQ(call("plugin:menu|prepend", with({{"items", {Json::array({first, "MenuItem"})}}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|append", with({{"items", {{{"id", "last"}, {"text", "Last"}}}}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|insert", with({{"items", {{{"id", "mid"}, {"text", "Mid"}}}}, {"position", 2}})).value,
            nullptr);
  auto now = items(menu);
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[0].second, "first");
  EXPECT_EQ(now[2].second, "mid");
  EXPECT_EQ(now[7].second, "last");

  EXPECT_EQ(call("plugin:menu|remove", with({{"item", Json::array({first, "MenuItem"})}})).value, nullptr);
  EXPECT_EQ(call("plugin:menu|remove", with({{"item", Json::array({first, "MenuItem"})}})).error(),
            "the item is not in this menu");
  auto removed = call("plugin:menu|remove_at", with({{"position", 0}})).value;
  EXPECT_EQ(removed[1], itemId);
  EXPECT_EQ(removed[2], "MenuItem");
  EXPECT_EQ(call("plugin:menu|remove_at", with({{"position", 99}})).value, nullptr);
  EXPECT_EQ(items(menu).front().second, "mid");
  EXPECT_EQ(call("plugin:menu|insert", with({{"items", {{{"text", "x"}}}}, {"position", 99}})).error(),
            "position 99 is out of range for a menu of 6 items");

  // A menu goes into no menu, not even through a submenu of its own.
  EXPECT_EQ(call("plugin:menu|append", with({{"items", {Json::array({menu, "Menu"})}}})).error(),
            "a menu cannot be put inside another menu; use a submenu");
  EXPECT_EQ(
      call("plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {Json::array({sub[0], "Submenu"})}}})
          .error(),
      "a menu cannot contain itself");
}

TEST_F(MenusAndTrays, ActivationsReachTheItemsChannel) {
  auto [rid, id] = newMenu("MenuItem", {{"text", "Go"}}, 50);
  auto [menu, menuId] = newMenu(
      "Menu",
      {{"items", {Json::array({rid, "MenuItem"}), {{"id", "nested"}, {"text", "N"}, {"handler", "__CHANNEL__:51"}}}}});
  view().clearScripts();
  shell->chooseMenuItem(id);
  shell->chooseMenuItem("nested");
  shell->chooseMenuItem(id);
  shell->chooseMenuItem("nobody");
  EXPECT_EQ(channelMessages(50),
            (std::vector<std::string>{"{message: \"" + id + "\", index: 0}", "{message: \"" + id + "\", index: 1}"}));
  EXPECT_EQ(channelMessages(51), std::vector<std::string>{"{message: \"nested\", index: 0}"});
  // The page lets go of the item and the menu holding it: the channel ends.
  view().clearScripts();
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_TRUE(channelMessages(50).empty());
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", menu}}).ok);
  EXPECT_EQ(channelMessages(50), std::vector<std::string>{"{end: true, index: 2}"});
  EXPECT_EQ(channelMessages(51), std::vector<std::string>{"{end: true, index: 1}"});
  EXPECT_EQ(call("plugin:menu|text", {{"rid", rid}, {"kind", "MenuItem"}}).error(),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // A channel argument in the wrong form is refused before anything is made.
  EXPECT_EQ(call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}, {"handler", "__CHANNEL__:x"}})
                .error(),
            "invalid args `handler` for command `new`: invalid channel value `__CHANNEL__:x`, expected a string in the "
            "`__CHANNEL__:ID` format");
}

TEST_F(MenusAndTrays, ApplicationAndWindowMenus) {
  auto made = call("plugin:menu|create_default");
  ASSERT_TRUE(made.ok);
  uint32_t defaults = made.value[0];
  auto top = items(defaults);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0].first, "Submenu");
  auto [menu, menuId] = newMenu("Menu", Json(nullptr));
  EXPECT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", defaults}}).value, nullptr);
  auto previous = call("plugin:menu|set_as_app_menu", {{"rid", menu}}).value;
  EXPECT_EQ(previous[1], made.value[1]);
  EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", menu}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", menu}, {"window", "other"}}).error(), "window not found");
  EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", menu}}).value[1], menuId);
  uint32_t submenu = call("plugin:menu|items", {{"rid", defaults}, {"kind", "Menu"}}).value[0][0];
  EXPECT_EQ(call("plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", submenu}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", submenu}}).value, nullptr);
  EXPECT_EQ(call("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", menu}}).error(),
            "The resource id " + std::to_string(menu) + " is invalid.");
  EXPECT_EQ(call("plugin:menu|popup", {{"rid", menu}, {"kind", "Menu"}, {"window", "other"}}).error(),
            "window not found");
}

TEST_F(MenusAndTrays, APopupMenuShowsInTheWindowAndItsItemsReachThePage) {
  auto [menu, menuId] =
      newMenu("Menu", {{"items",
                        {{{"id", "first"}, {"text", "První"}, {"handler", "__CHANNEL__:70"}},
                         {{"item", "Separator"}},
                         {{"id", "sub"}, {"text", "Další"}, {"items", {{{"id", "inner"}, {"text", "Vnitřní"}}}}}}}});
  window().setScaleFactor(2);
  struct Case {
    const char* name;
    Json at;
    std::optional<PhysicalPosition> shown;
  };
  const Case cases[] = {
      {"at the pointer", nullptr, std::nullopt},
      {"a logical place, at the window's scale", {{"Logical", {{"x", 10.5}, {"y", 20}}}}, PhysicalPosition{21, 40}},
      {"a physical place, as it is", {{"Physical", {{"x", -3}, {"y", 7}}}}, PhysicalPosition{-3, 7}},
  };
  for (const auto& c : cases) {
    Json args = {{"rid", menu}, {"kind", "Menu"}};
    if (!c.at.is_null()) args["at"] = c.at;
    EXPECT_EQ(call("plugin:menu|popup", args).value, nullptr) << c.name;
    ASSERT_FALSE(window().popups().empty()) << c.name;
    EXPECT_EQ(window().popups().back().at, c.shown) << c.name;
  }
  // What the window shows is the menu's picture, submenus included.
  const auto& entries = window().popups().back().entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "first");
  EXPECT_EQ(entries[0].text, "První");
  EXPECT_EQ(entries[1].kind, MenuEntry::Kind::Separator);
  ASSERT_EQ(entries[2].children.size(), 1u);
  EXPECT_EQ(entries[2].children[0].id, "inner");
  // Choosing an item of the popup reaches the item's channel, as a tray menu's item does.
  view().clearScripts();
  shell->chooseMenuItem("first");
  EXPECT_EQ(channelMessages(70), std::vector<std::string>{"{message: \"first\", index: 0}"});

  // A named window, and places in the wrong form.
  EXPECT_EQ(call("plugin:menu|popup", {{"rid", menu}, {"kind", "Menu"}, {"window", "main"}}).value, nullptr);
  const std::pair<Json, std::string> wrong[] = {
      {{{"Somewhere", {{"x", 1}, {"y", 2}}}}, "unknown variant `Somewhere`, expected `Physical` or `Logical`"},
      {{{"Physical", {{"x", 1.5}, {"y", 2}}}}, "invalid type: floating point `1.5`, expected i32"},
      {{{"Logical", {{"x", 1}}}}, "missing field `y`"},
      {Json::array({1, 2}), "invalid type: sequence, expected a position"},
  };
  for (const auto& [at, detail] : wrong)
    EXPECT_EQ(call("plugin:menu|popup", {{"rid", menu}, {"kind", "Menu"}, {"at", at}}).error(),
              "invalid args `at` for command `popup`: " + detail)
        << at;
  // Only menus and submenus pop up.
  auto [item, itemId] = newMenu("MenuItem", {{"text", "x"}});
  EXPECT_EQ(call("plugin:menu|popup", {{"rid", item}, {"kind", "MenuItem"}}).error(),
            "a MenuItem does not support `popup`");
}

TEST_F(MenusAndTrays, PredefinedQuitEndsTheProgram) {
  auto [menu, menuId] =
      newMenu("Menu", {{"items", {{{"item", "Quit"}}, {{"item", {{"About", nullptr}}}, {"text", "O nás"}}}}});
  auto entries = call("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}}).value;
  EXPECT_EQ(call("plugin:menu|text", {{"rid", entries[0][0]}, {"kind", "Predefined"}}).value, "Quit");
  EXPECT_EQ(call("plugin:menu|text", {{"rid", entries[1][0]}, {"kind", "Predefined"}}).value, "O nás");
  shell->chooseMenuItem(entries[1][1]);
  EXPECT_FALSE(shell->exitRequested());
  shell->chooseMenuItem(entries[0][1]);
  EXPECT_EQ(shell->exitCode(), 0);
}

TEST_F(MenusAndTrays, ATrayIconOfThePage) {
  auto [item, itemId] = newMenu("MenuItem", {{"id", "go"}, {"text", "Go"}});
  auto [menu, menuId] = newMenu("Menu", {{"items", {Json::array({item, "MenuItem"})}}});
  uint32_t icon = image(2, 1, 0x40);
  auto made = call("plugin:tray|new", {{"options",
                                        {{"icon", icon},
                                         {"menu", Json::array({menu, "Menu"})},
                                         {"tooltip", "Tip"},
                                         {"title", "T"},
                                         {"showMenuOnLeftClick", false},
                                         {"tempDirPath", "/tmp/x"}}},
                                       {"handler", "__CHANNEL__:60"}});
  ASSERT_TRUE(made.ok) << made.value;
  uint32_t rid = made.value[0];
  std::string id = made.value[1];
  const memory::TrayRecord& record = lastTray();
  EXPECT_EQ(record.description.id, id);
  ASSERT_TRUE(record.description.icon);
  EXPECT_EQ(record.description.icon->width, 2u);
  EXPECT_EQ(record.description.icon->rgba, std::vector<uint8_t>(8, 0x40));
  EXPECT_EQ(record.description.tooltip, "Tip");
  EXPECT_EQ(record.description.title, "T");
  EXPECT_FALSE(record.description.menuOnLeftClick);
  ASSERT_TRUE(record.description.menu);
  ASSERT_EQ(record.description.menu->size(), 1u);
  EXPECT_EQ((*record.description.menu)[0].text, "Go");

  // The native menu follows the model.
  EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", item}, {"kind", "MenuItem"}, {"text", "Jdi"}}).ok);
  EXPECT_EQ((*record.description.menu)[0].text, "Jdi");
  EXPECT_TRUE(
      call("plugin:menu|append", {{"rid", menu}, {"kind", "Menu"}, {"items", {{{"text", "More"}, {"checked", false}}}}})
          .ok);
  ASSERT_EQ(record.description.menu->size(), 2u);
  EXPECT_EQ((*record.description.menu)[1].kind, MenuEntry::Kind::Check);

  // Icon events reach the page's channel.
  view().clearScripts();
  TrayIconEvent click;
  click.id = id;
  click.x = 10.5;
  click.y = 20;
  click.rect = {{1, 2}, {16, 16}};
  click.button = MouseButton::Right;
  click.state = ButtonState::Down;
  shell->clickTray(click);
  TrayIconEvent enter;
  enter.kind = TrayIconEvent::Kind::Enter;
  enter.id = id;
  shell->clickTray(enter);
  auto messages = channelMessages(60);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "{message: {\"button\":\"Right\",\"buttonState\":\"Down\",\"id\":\"" + id +
                             "\",\"position\":{\"x\":10.5,\"y\":20.0},\"rect\":{\"position\":{\"x\":1,\"y\":2},"
                             "\"size\":{\"height\":16,\"width\":16}},\"type\":\"Click\"}, index: 0}");
  EXPECT_NE(messages[1].find("\"type\":\"Enter\""), std::string::npos);
  EXPECT_EQ(messages[1].find("button"), std::string::npos);

  // The setters.
  Json self = {{"rid", rid}};
  auto set = [&](const char* command, Json extra) {
    Json args = self;
    args.update(extra);
    auto answer = call(std::string("plugin:tray|") + command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
  };
  set("set_tooltip", {{"tooltip", "Jiný"}});
  EXPECT_EQ(record.description.tooltip, "Jiný");
  set("set_tooltip", {{"tooltip", nullptr}});
  EXPECT_EQ(record.description.tooltip, std::nullopt);
  set("set_title", {{"title", "Nadpis"}});
  EXPECT_EQ(record.description.title, "Nadpis");
  set("set_visible", {{"visible", false}});
  EXPECT_FALSE(record.description.visible);
  set("set_show_menu_on_left_click", {{"onLeft", true}});
  EXPECT_TRUE(record.description.menuOnLeftClick);
  set("set_icon", {{"icon", image(1, 1, 1)}});
  EXPECT_EQ(record.description.icon->rgba, std::vector<uint8_t>(4, 1));
  set("set_icon_with_as_template", {{"icon", nullptr}, {"asTemplate", true}});
  EXPECT_EQ(record.description.icon, std::nullopt);
  set("set_icon_as_template", {{"asTemplate", false}});
  set("set_temp_dir_path", {{"path", nullptr}});
  set("set_menu", {{"menu", nullptr}});
  EXPECT_EQ(record.description.menu, std::nullopt);
  EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", item}, {"kind", "MenuItem"}, {"text", "gone"}}).ok);
  EXPECT_EQ(record.description.menu, std::nullopt);
  set("set_menu", {{"menu", Json::array({menu, "Menu"})}});
  EXPECT_EQ(record.description.menu->size(), 2u);
  EXPECT_EQ(call("plugin:tray|set_visible", {{"rid", rid}}).error(),
            "invalid args `visible` for command `set_visible`: command set_visible missing required key visible");

  // By id: the handle the page holds, and removal.
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", id}}).value, rid);
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "nope"}}).value, nullptr);
  EXPECT_EQ(call("plugin:tray|new", {{"options", {{"id", id}}}}).error(),
            "a tray icon with id `" + id + "` already exists");
  EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", id}}).value, nullptr);
  EXPECT_TRUE(record.removed);
  EXPECT_EQ(call("plugin:tray|set_title", {{"rid", rid}, {"title", "x"}}).error(), "tray icon `" + id + "` not found");
  EXPECT_EQ(channelMessages(60).back(), "{end: true, index: 2}");
}

TEST_F(MenusAndTrays, ClosingATrayHandleRemovesTheIcon) {
  auto made = call("plugin:tray|new", Json::object());
  ASSERT_TRUE(made.ok) << made.value;
  EXPECT_TRUE(lastTray().description.menuOnLeftClick);  // the platform's default
  EXPECT_FALSE(lastTray().removed);
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", made.value[0]}}).ok);
  EXPECT_TRUE(lastTray().removed);
  EXPECT_EQ(app->tray(made.value[1].get<std::string>()), nullptr);
}

// The program ends while the page's tray icon and menu item still hold their channels: they
// end before the bridge that carries their last message goes (the sanitizer build sees a
// channel that outlives it).
TEST_F(MenusAndTrays, TheProgramEndsWhileThePagesChannelsLive) {
  auto [item, itemId] = newMenu("MenuItem", {{"text", "Go"}}, 71);
  auto [menu, menuId] = newMenu("Menu", {{"items", {Json::array({item, "MenuItem"})}}}, 72);
  ASSERT_TRUE(call("plugin:menu|set_as_app_menu", {{"rid", menu}, {"kind", "Menu"}}).ok);
  ASSERT_TRUE(
      call("plugin:tray|new", {{"options", {{"menu", Json::array({menu, "Menu"})}}}, {"handler", "__CHANNEL__:73"}})
          .ok);
  bridge.reset();
  app.reset();
  EXPECT_EQ(app, nullptr);
}

TEST_F(MenusAndTrays, ThePageReachesTheProgramsTray) {
  start({}, nullptr, setUpTray);
  ASSERT_EQ(shell->trays().size(), 1u);
  std::string id = shell->trays()[0]->description.id;
  auto rid = call("plugin:tray|get_by_id", {{"id", id}}).value;
  ASSERT_TRUE(rid.is_number());
  EXPECT_TRUE(call("plugin:tray|set_tooltip", {{"rid", rid}, {"tooltip", "Jinak"}}).ok);
  const auto& d = shell->trays()[0]->description;
  EXPECT_EQ(d.tooltip, "Jinak");
  // Everything else stays as the program made it.
  EXPECT_FALSE(d.menuOnLeftClick);
  ASSERT_TRUE(d.menu);
  EXPECT_EQ(d.menu->size(), 6u);
  EXPECT_TRUE(d.icon.has_value());
}

// What the page hears when it puts an item that already has its place somewhere.
const std::string kInThisMenu =
    "the item is already in this menu; an item has one place, so remove it first to move it";
const std::string kInAnotherMenu =
    "the item is already in another menu; an item has one place, so remove it from that menu first";

// Every call that puts items into a menu refuses an item that is in a menu already, and a
// refused call changes nothing, not even with its other items.
TEST_F(MenusAndTrays, AnItemHasOnePlace) {
  auto [item, itemId] = newMenu("MenuItem", {{"id", "placed"}, {"text", "Placed"}});
  auto [sub, subId] = newMenu("Submenu", {{"id", "shared"}, {"text", "Shared"}});
  const Json placedItem = Json::array({item, "MenuItem"});
  const Json placedSub = Json::array({sub, "Submenu"});
  auto [home, homeId] = newMenu("Menu", {{"items", {placedItem, placedSub}}});
  auto [other, otherId] = newMenu("Menu", {{"items", {{{"id", "own"}, {"text", "Own"}}}}});
  auto [fresh, freshId] = newMenu("MenuItem", {{"id", "fresh"}, {"text", "Fresh"}});
  const Json freshItem = Json::array({fresh, "MenuItem"});
  auto in = [](uint32_t rid, Json extra) {
    Json args = {{"rid", rid}, {"kind", "Menu"}};
    args.update(extra);
    return args;
  };
  const Items homeItems = items(home), otherItems = items(other);

  struct Case {
    const char* name;
    const char* command;
    Json args;
    const std::string& error;
  };
  const Case cases[] = {
      {"again into its menu", "append", in(home, {{"items", {placedItem}}}), kInThisMenu},
      {"into its menu at another position", "insert", in(home, {{"items", {placedSub}}, {"position", 0}}), kInThisMenu},
      {"to the front of its menu", "prepend", in(home, {{"items", {placedSub}}}), kInThisMenu},
      {"twice in one call", "append", in(other, {{"items", {freshItem, freshItem}}}), kInThisMenu},
      {"into a second menu", "append", in(other, {{"items", {placedItem}}}), kInAnotherMenu},
      {"a submenu into a second menu", "prepend", in(other, {{"items", {placedSub}}}), kInAnotherMenu},
      {"after items that would have been put", "insert",
       in(other, {{"items", {{{"id", "new"}, {"text", "New"}}, freshItem, placedItem}}, {"position", 1}}),
       kInAnotherMenu},
      {"into a submenu of its own menu",
       "append",
       {{"rid", sub}, {"kind", "Submenu"}, {"items", {placedItem}}},
       kInAnotherMenu},
      {"into a new menu", "new", {{"kind", "Menu"}, {"options", {{"items", {placedSub}}}}}, kInAnotherMenu},
      {"into a new submenu",
       "new",
       {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Inline"}, {"items", {placedItem}}}}}}}},
       kInAnotherMenu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(std::string("plugin:menu|") + c.command, c.args).error(), c.error) << c.name;
    EXPECT_EQ(items(home), homeItems) << c.name;
    EXPECT_EQ(items(other), otherItems) << c.name;
  }

  // Taken out of its menu, an item goes anywhere once: where `remove` took it from, or elsewhere.
  EXPECT_TRUE(call("plugin:menu|remove", in(home, {{"item", placedItem}})).ok);
  EXPECT_TRUE(call("plugin:menu|append", in(other, {{"items", {placedItem, freshItem}}})).ok);
  EXPECT_TRUE(call("plugin:menu|remove_at", in(home, {{"position", 0}})).ok);
  EXPECT_TRUE(call("plugin:menu|insert", in(home, {{"items", {placedSub}}, {"position", 0}})).ok);
  EXPECT_EQ(items(home), (Items{{"Submenu", subId}}));
  EXPECT_EQ(items(other), (Items{{"MenuItem", "own"}, {"MenuItem", itemId}, {"MenuItem", freshId}}));
  EXPECT_EQ(call("plugin:menu|append", {{"rid", sub}, {"kind", "Submenu"}, {"items", {freshItem}}}).error(),
            kInAnotherMenu);

  // A menu that is gone lets its items go.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", other}}).ok);
  EXPECT_TRUE(call("plugin:menu|append", {{"rid", sub}, {"kind", "Submenu"}, {"items", {placedItem, freshItem}}}).ok);
  EXPECT_EQ(items(sub, "Submenu"), (Items{{"MenuItem", itemId}, {"MenuItem", freshId}}));
}

// The entries of a menu's picture, its submenus' entries included.
size_t entryCount(const std::vector<MenuEntry>& entries) {
  size_t count = entries.size();
  for (const auto& e : entries) count += entryCount(e.children);
  return count;
}

// A chain of submenus in which every level is also asked to hold the level below a second
// time, or to give it to a second submenu: had either been taken, the tray's menu would have
// a path to the bottom per choice at every level, 2^depth entries, and a change at the bottom
// would reach the tray once per path. Each change rebuilds the tray's menu once, from as
// many entries as there are items.
TEST_F(MenusAndTrays, AChangeInATraysMenuRebuildsItOnce) {
  constexpr int kDepth = 20;
  auto [leaf, leafId] = newMenu("MenuItem", {{"id", "bottom"}, {"text", "Dole"}});
  Json below = Json::array({leaf, "MenuItem"});
  std::vector<uint32_t> levels;
  for (int level = 1; level <= kDepth; ++level) {
    auto [sub, subId] = newMenu("Submenu", {{"text", "Úroveň " + std::to_string(level)}, {"items", {below}}});
    ASSERT_EQ(call("plugin:menu|append", {{"rid", sub}, {"kind", "Submenu"}, {"items", {below}}}).error(), kInThisMenu)
        << level;
    ASSERT_EQ(
        call("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "Druhá"}, {"items", {below}}}}}).error(),
        kInAnotherMenu)
        << level;
    below = Json::array({sub, "Submenu"});
    levels.push_back(sub);
  }
  auto [menu, menuId] = newMenu("Menu", {{"items", {below, {{"id", "top"}, {"text", "Nahoře"}}}}});
  ASSERT_TRUE(call("plugin:tray|new", {{"options", {{"menu", Json::array({menu, "Menu"})}}}}).ok);
  const memory::TrayRecord& record = lastTray();
  ASSERT_TRUE(record.description.menu);
  EXPECT_EQ(entryCount(*record.description.menu), size_t(kDepth + 2));

  auto submenu = [](uint32_t rid, Json extra) {
    Json args = {{"rid", rid}, {"kind", "Submenu"}};
    args.update(extra);
    return args;
  };
  struct Case {
    const char* name;
    const char* command;
    Json args;
    bool ok;
    size_t entries;  // afterwards
  };
  const Case cases[] = {
      {"the bottom item's text",
       "set_text",
       {{"rid", leaf}, {"kind", "MenuItem"}, {"text", "Úplně dole"}},
       true,
       kDepth + 2},
      {"a level halfway disabled", "set_enabled", submenu(levels[kDepth / 2], {{"enabled", false}}), true, kDepth + 2},
      {"the top level's text", "set_text", submenu(levels.back(), {{"text", "Nejvýš"}}), true, kDepth + 2},
      {"two items at the bottom in one call", "append",
       submenu(levels.front(), {{"items", {{{"text", "Další"}}, {{"text", "A další"}, {"checked", true}}}}}), true,
       kDepth + 4},
  };
  for (const auto& c : cases) {
    const int before = record.updates;
    EXPECT_EQ(call(std::string("plugin:menu|") + c.command, c.args).ok, c.ok) << c.name;
    EXPECT_EQ(record.updates - before, 1) << c.name;
    EXPECT_EQ(entryCount(*record.description.menu), c.entries) << c.name;
  }
  // A refused call changes nothing, so the tray is not rebuilt.
  const int before = record.updates;
  EXPECT_EQ(
      call("plugin:menu|append", submenu(levels[3], {{"items", {{{"text", "x"}}, Json::array({leaf, "MenuItem"})}}}))
          .error(),
      kInAnotherMenu);
  EXPECT_EQ(call("plugin:menu|append", submenu(levels[3], {{"items", {below}}})).error(),
            "a menu cannot contain itself");
  EXPECT_EQ(record.updates, before);

  // The tray shows what the page changed, down the one path to the bottom.
  const MenuEntry* entry = &record.description.menu->front();
  EXPECT_EQ(entry->text, "Nejvýš");
  for (int level = kDepth; level > 1; --level) {
    ASSERT_EQ(entry->children.size(), 1u) << level;
    entry = &entry->children.front();
    EXPECT_EQ(entry->enabled, level - 1 != kDepth / 2 + 1) << level;
  }
  ASSERT_EQ(entry->children.size(), 3u);
  EXPECT_EQ(entry->children[0].id, "bottom");
  EXPECT_EQ(entry->children[0].text, "Úplně dole");
  EXPECT_EQ(entry->children[2].kind, MenuEntry::Kind::Check);
}

// Reading a menu's items again hands the page the rids it holds for them, and no new ones;
// a rid the page closed is gone, and the next read hands out a new one.
TEST_F(MenusAndTrays, ThePageHoldsOneRidPerObject) {
  auto [menu, menuId] = newMenu(
      "Menu",
      {{"items", {{{"id", "a"}, {"text", "A"}}, {{"id", "sub"}, {"text", "Sub"}, {"items", {{{"text", "Deep"}}}}}}}});
  Json self = {{"rid", menu}, {"kind", "Menu"}};
  auto with = [&](Json extra) {
    Json args = self;
    args.update(extra);
    return args;
  };
  const Json first = call("plugin:menu|items", self).value;
  ASSERT_EQ(first.size(), 2u);
  const Json sub = {{"rid", first[1][0]}, {"kind", "Submenu"}};
  const Json deep = call("plugin:menu|items", sub).value;
  ASSERT_EQ(deep.size(), 1u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(call("plugin:menu|items", self).value, first) << round;
    EXPECT_EQ(call("plugin:menu|items", sub).value, deep) << round;
    EXPECT_EQ(call("plugin:menu|get", with({{"id", "sub"}})).value, first[1]) << round;
  }
  // Handed back by the calls that answer an object: the rid the page holds for it.
  EXPECT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", menu}}).value, nullptr);
  auto [replacement, replacementId] = newMenu("Menu", Json(nullptr));
  EXPECT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", replacement}}).value, Json::array({menu, menuId}));
  EXPECT_EQ(call("plugin:menu|remove_at", with({{"position", 0}})).value, first[0]);
  // Nothing was added to the page's table meanwhile: the next object's rid follows the last.
  auto [next, nextId] = newMenu("MenuItem", {{"text", "Next"}});
  EXPECT_EQ(next, replacement + 1);

  const uint32_t closed = first[1][0];
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", closed}}).ok);
  EXPECT_EQ(call("plugin:menu|text", sub).error(), "The resource id " + std::to_string(closed) + " is invalid.");
  const Json now = call("plugin:menu|items", self).value;
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0][0], next + 1);
  EXPECT_EQ(now[0][1], "sub");
  EXPECT_EQ(call("plugin:menu|items", self).value, now);
}

// A tray icon has one rid in a page, as a menu does: asked for by id again and again, it
// comes with the rid the page holds. A rid the page closed, or one for an icon that was
// removed, reaches no later icon of the same identifier.
TEST_F(MenusAndTrays, ATrayIconHasOneRidInAPage) {
  start(
      {}, [](ProgramConfig& c) { addWindow(c, "second"); }, setUpTray);
  const std::string id = shell->trays()[0]->description.id;
  const Json rid = call("plugin:tray|get_by_id", {{"id", id}}).value;
  ASSERT_TRUE(rid.is_number());
  int others = 0;
  for (int i = 0; i < 1000; ++i) others += call("plugin:tray|get_by_id", {{"id", id}}).value != rid;
  EXPECT_EQ(others, 0);
  // Nothing was added to the page's table meanwhile: the next object's rid follows.
  auto [next, nextId] = newMenu("MenuItem", {{"text", "Next"}});
  EXPECT_EQ(next, rid.get<uint32_t>() + 1);
  // Another page holds the icon by a rid of its own.
  const Json elsewhere = call("plugin:tray|get_by_id", {{"id", id}}, "second").value;
  ASSERT_TRUE(elsewhere.is_number());
  EXPECT_NE(elsewhere, rid);
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", id}}, "second").value, elsewhere);
  EXPECT_TRUE(call("plugin:tray|set_tooltip", {{"rid", elsewhere}, {"tooltip", "Odjinud"}}, "second").ok);
  EXPECT_EQ(shell->trays()[0]->description.tooltip, "Odjinud");

  // The page's own icon: `new` answers the rid that `get_by_id` then answers.
  auto made = call("plugin:tray|new", {{"options", {{"id", "own"}}}});
  ASSERT_TRUE(made.ok) << made.value;
  const uint32_t own = made.value[0];
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "own"}}).value, own);

  // Removed by id and made again with the same identifier: the rid of the first icon reaches
  // nothing, and closing it leaves the second icon be.
  EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "own"}}).value, nullptr);
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "own"}}).value, nullptr);
  made = call("plugin:tray|new", {{"options", {{"id", "own"}}}});
  ASSERT_TRUE(made.ok) << made.value;
  const uint32_t second = made.value[0];
  EXPECT_GT(second, own);
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "own"}}).value, second);
  EXPECT_EQ(call("plugin:tray|set_title", {{"rid", own}, {"title", "x"}}).error(), "tray icon `own` not found");
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", own}}).ok);
  EXPECT_NE(app->tray("own"), nullptr);
  EXPECT_TRUE(call("plugin:tray|set_title", {{"rid", second}, {"title", "Druhá"}}).ok);
  EXPECT_EQ(lastTray().description.title, "Druhá");

  // Closing a rid releases the page's handle and removes the icon (for every page). Made
  // again, the icon comes with a new rid.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", second}}).ok);
  EXPECT_EQ(app->tray("own"), nullptr);
  EXPECT_EQ(call("plugin:tray|set_title", {{"rid", second}, {"title", "x"}}).error(),
            "The resource id " + std::to_string(second) + " is invalid.");
  made = call("plugin:tray|new", {{"options", {{"id", "own"}}}});
  ASSERT_TRUE(made.ok) << made.value;
  EXPECT_GT(made.value[0].get<uint32_t>(), second);
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_EQ(app->tray(id), nullptr);
  EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", elsewhere}, {"tooltip", "x"}}, "second").error(),
            "tray icon `" + id + "` not found");
}

// How deep the picture of a menu goes: the levels of submenus down to the deepest one.
size_t pictureDepth(const std::vector<MenuEntry>& entries) {
  size_t depth = 0;
  for (const auto& e : entries)
    if (e.kind == MenuEntry::Kind::Submenu) depth = std::max(depth, 1 + pictureDepth(e.children));
  return depth;
}

// A page can nest menus one level per call; they nest at most 32 levels deep, so that the
// picture, the native menu and the end of the menus stay shallow. Below the limit
// everything works, and a menu that gives up a submenu can take one again.
TEST_F(MenusAndTrays, MenusNestAtMost32LevelsDeep) {
  const std::string tooDeep = "menus nest at most 32 levels deep, the outermost counted; this would nest them deeper";
  auto submenu = [](uint32_t rid, Json extra = Json::object()) {
    Json args = {{"rid", rid}, {"kind", "Submenu"}};
    args.update(extra);
    return args;
  };
  auto ref = [](uint32_t rid) { return Json::array({rid, "Submenu"}); };
  // levels[k] is k + 1 levels deep: a submenu holding the one before.
  auto [leaf, leafId] = newMenu("MenuItem", {{"id", "bottom"}, {"text", "Dole"}});
  std::vector<uint32_t> levels;
  std::vector<std::string> ids;
  for (int level = 1; level <= 32; ++level) {
    auto [rid, id] = newMenu("Submenu", {{"text", std::to_string(level)}});
    levels.push_back(rid);
    ids.push_back(id);
    if (level == 1) {
      ASSERT_TRUE(call("plugin:menu|append", submenu(rid, {{"items", {Json::array({leaf, "MenuItem"})}}})).ok);
      continue;
    }
    ASSERT_TRUE(call("plugin:menu|append", submenu(levels.back(), {{"items", {ref(levels[level - 2])}}})).ok) << level;
  }
  const uint32_t top = levels.back();

  // A 33rd level, over the chain or at its bottom, in every call that puts items.
  auto [over, overId] = newMenu("Submenu", {{"text", "33"}});
  auto [empty, emptyId] = newMenu("Submenu", {{"text", "Prázdná"}});
  const Json inlineSubmenu = {{"text", "Vnořená"}, {"items", {{{"text", "x"}}}}};
  // Submenus `levels` deep given in the options, one inside the other.
  auto nestedSubmenus = [](int levels) {
    Json nested = {{"text", "dno"}};
    for (int level = 0; level < levels; ++level) nested = {{"text", std::to_string(level)}, {"items", {nested}}};
    return nested;
  };
  struct Case {
    const char* name;
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"the chain into a submenu", "append", submenu(over, {{"items", {ref(top)}}})},
      {"the chain into a new submenu",
       "new",
       {{"kind", "Submenu"}, {"options", {{"text", "N"}, {"items", {ref(top)}}}}}},
      {"the chain into a new menu", "new", {{"kind", "Menu"}, {"options", {{"items", {ref(top)}}}}}},
      {"the chain into a new inline submenu",
       "new",
       {{"kind", "Menu"}, {"options", {{"items", {{{"text", "N"}, {"items", {ref(top)}}}}}}}}},
      {"an empty submenu at the bottom", "insert", submenu(levels[0], {{"items", {ref(empty)}}, {"position", 1}})},
      {"a new submenu at the bottom", "prepend", submenu(levels[0], {{"items", {inlineSubmenu}}})},
      {"new submenus 16 deep halfway", "append", submenu(levels[15], {{"items", {nestedSubmenus(16)}}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(std::string("plugin:menu|") + c.command, c.args).error(), tooDeep) << c.name;
    EXPECT_EQ(items(over, "Submenu"), Items{}) << c.name;
    EXPECT_EQ(items(levels[0], "Submenu"), (Items{{"MenuItem", "bottom"}})) << c.name;
    EXPECT_EQ(items(levels[15], "Submenu"), (Items{{"Submenu", ids[14]}})) << c.name;
  }
  // One call nesting menus in its options deeper than the limit, without a menu of the page.
  EXPECT_EQ(call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {nestedSubmenus(100)}}}}}).error(),
            tooDeep);
  // Up to the limit, items still go anywhere: the refused calls left the chain as it was.
  EXPECT_TRUE(call("plugin:menu|prepend", submenu(levels[0], {{"items", {{{"id", "more"}, {"text", "Víc"}}}}})).ok);
  EXPECT_TRUE(call("plugin:menu|append", submenu(over, {{"items", {inlineSubmenu}}})).ok);
  EXPECT_TRUE(call("plugin:menu|append", submenu(levels[15], {{"items", {nestedSubmenus(15)}}})).ok);
  EXPECT_TRUE(call("plugin:menu|remove_at", submenu(levels[15], {{"position", 1}})).ok);
  EXPECT_EQ(call("plugin:menu|remove_at", submenu(over, {{"position", 0}})).value[2], "Submenu");

  // Given up, the 32nd level's submenu makes a chain that fits into a menu, shown by a tray.
  EXPECT_EQ(call("plugin:menu|remove_at", submenu(top, {{"position", 0}})).value[0], levels[30]);
  auto [menu, menuId] = newMenu("Menu", {{"items", {ref(levels[30])}}});
  EXPECT_TRUE(call("plugin:menu|append", submenu(over, {{"items", {ref(top)}}})).ok);
  ASSERT_TRUE(call("plugin:tray|new", {{"options", {{"menu", Json::array({menu, "Menu"})}}}}).ok);
  const memory::TrayRecord& record = lastTray();
  ASSERT_TRUE(record.description.menu);
  EXPECT_EQ(pictureDepth(*record.description.menu), 31u);
  const int before = record.updates;
  EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", leaf}, {"kind", "MenuItem"}, {"text", "Úplně dole"}}).ok);
  EXPECT_EQ(record.updates - before, 1);
  const MenuEntry* entry = &record.description.menu->front();
  while (!entry->children.empty() && entry->children.front().kind == MenuEntry::Kind::Submenu)
    entry = &entry->children.front();
  ASSERT_EQ(entry->children.size(), 2u);
  EXPECT_EQ(entry->children[1].text, "Úplně dole");
  EXPECT_EQ(call("plugin:menu|append", submenu(levels[0], {{"items", {ref(empty)}}})).error(), tooDeep);

  // Taking the bottom level out lowers every level above it, up to the menu: the place
  // it left takes a submenu of items, and no more.
  ASSERT_TRUE(call("plugin:menu|remove", submenu(levels[1], {{"item", ref(levels[0])}})).ok);
  EXPECT_EQ(pictureDepth(*record.description.menu), 30u);
  EXPECT_EQ(call("plugin:menu|append", submenu(levels[1], {{"items", {{{"text", "N"}, {"items", {inlineSubmenu}}}}}}))
                .error(),
            tooDeep);
  EXPECT_TRUE(call("plugin:menu|append", submenu(levels[1], {{"items", {inlineSubmenu}}})).ok);
  EXPECT_EQ(pictureDepth(*record.description.menu), 31u);
  EXPECT_TRUE(call("plugin:menu|append", submenu(levels[1], {{"items", {ref(empty)}}})).ok);
  EXPECT_EQ(call("plugin:menu|append", submenu(empty, {{"items", {ref(levels[0])}}})).error(), tooDeep);
}

}  // namespace
}  // namespace hlasivo
