// Menus and menu items as the core keeps them. The platform only ever sees snapshots
// (MenuEntry lists) made from this model; a tray that shows a menu rebuilds its native menu
// whenever something in the menu changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.h"
#include "bridge/commands/resources.h"
#include "host/shell.h"

namespace hlasivo {

// The kinds, spelled as the page names them.
enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
const char* menuKindName(MenuKind kind);
std::optional<MenuKind> menuKindNamed(std::string_view name);

// Items whose action the platform provides.
enum class PredefinedItem {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Services,
  About,
};
std::optional<PredefinedItem> predefinedNamed(std::string_view name);
// The label an item shows when it is given none.
std::string predefinedText(PredefinedItem item);

// A fresh item identifier: a decimal counter, unique in the process.
std::string nextMenuId();

// How deep menus nest: a menu of items is 1 level deep, a menu holding a submenu of items 2,
// and so on. A call that would nest them deeper is refused, so the picture of a menu, the
// platform's native menu made from it and the end of a menu are never deeper than this,
// whatever a page builds one call at a time.
inline constexpr size_t kMenuDepthLimit = 32;
inline constexpr const char* kMenuTooDeep =
    "menus nest at most 32 levels deep, the outermost counted; this would nest them deeper";

class MenuNode final : public Resource, public std::enable_shared_from_this<MenuNode> {
  struct Private {};

 public:
  MenuNode(Private, MenuKind kind, std::string id);
  // An empty `id` gets a fresh one.
  static std::shared_ptr<MenuNode> make(MenuKind kind, std::string id = {});
  // Shorthands for the common items.
  static std::shared_ptr<MenuNode> item(std::string id, std::string text, bool enabled = true);
  static std::shared_ptr<MenuNode> separator();

  MenuKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  bool isContainer() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool checked() const { return checked_; }
  void setChecked(bool checked);
  const std::optional<std::string>& accelerator() const { return accelerator_; }
  void setAccelerator(std::optional<std::string> accelerator);
  const std::optional<RgbaImage>& icon() const { return icon_; }
  void setIcon(std::optional<RgbaImage> icon);
  PredefinedItem predefined() const { return predefined_; }
  void setPredefined(PredefinedItem item) { predefined_ = item; }

  // Menus and submenus. Positions count from 0; a menu never contains itself, and a
  // top-level menu goes into no other menu. An item has one place: one that is in a menu
  // (this one too) goes into none until it is removed, so the items form a tree and every
  // walk over it (its picture, the loop check, a change going up) is linear in the items.
  // The tree is at most kMenuDepthLimit levels deep.
  const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
  // The levels of menus this node makes: 0 for an item that is no menu, 1 for a menu without
  // submenus, 1 + the deepest submenu in it otherwise.
  size_t height() const { return isContainer() ? 1 + submenus_.size() : 0; }
  // Puts `items` in order at `position`, all or none, as one change; refused (kMenuTooDeep)
  // when the menus above this one and this one's new height would come to more than
  // kMenuDepthLimit levels.
  Status insert(size_t position, std::vector<std::shared_ptr<MenuNode>> items);
  Status insert(size_t position, std::shared_ptr<MenuNode> item) {
    return insert(position, std::vector<std::shared_ptr<MenuNode>>{std::move(item)});
  }
  Status append(std::shared_ptr<MenuNode> item) { return insert(items_.size(), std::move(item)); }
  Status remove(const MenuNode& item);
  std::shared_ptr<MenuNode> removeAt(size_t position);       // null when out of range
  std::shared_ptr<MenuNode> get(std::string_view id) const;  // among the direct items
  bool contains(const MenuNode& node) const;                 // anywhere below
  std::shared_ptr<MenuNode> parent() const { return parent_.lock(); }

  // The platform's picture: this node as one entry, or a menu's entries top to bottom (made
  // a level at a time, as deep as the menus nest).
  MenuEntry entry() const;
  std::vector<MenuEntry> entries() const;

  // Observers of a change to this node or anything below it (main thread). A change reaches
  // the observers of the node and of each menu above it, once.
  uint64_t subscribe(std::function<void()> observer);
  void unsubscribe(uint64_t token);

  // The page channel that receives this item's activations (its identifier), if any.
  std::shared_ptr<Channel> handler;

 private:
  void changed();
  void notify() const;
  // Counts (`by` 1) or uncounts (-1) a direct item of this height.
  void countItem(size_t height, int by);
  // This menu's items changed and its height was `before`: the menus above follow, as far
  // as their heights change.
  void heightChangedFrom(size_t before);

  MenuKind kind_;
  std::string id_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<std::string> accelerator_;
  std::optional<RgbaImage> icon_;
  PredefinedItem predefined_ = PredefinedItem::Separator;
  std::vector<std::shared_ptr<MenuNode>> items_;
  // The submenus among the items by height: submenus_[h - 1] of them are h levels deep. The
  // last count is never 0, so a menu's height reads from the size (and the list of a menu
  // without submenus is empty).
  std::vector<uint32_t> submenus_;
  std::weak_ptr<MenuNode> parent_;  // the menu this item is in; none once that menu is gone
  std::map<uint64_t, std::function<void()>> observers_;
  uint64_t nextToken_ = 1;
};

// The menus made by pages: the items to tell about activations, and the menus set as the
// application's and the windows' menus.
class MenuRegistry {
 public:
  void track(const std::shared_ptr<MenuNode>& node);
  // The live items with this identifier.
  std::vector<std::shared_ptr<MenuNode>> withId(std::string_view id);

  std::shared_ptr<MenuNode> appMenu;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> windowMenus;

 private:
  std::vector<std::weak_ptr<MenuNode>> nodes_;
  size_t purgeAt_ = 64;
};

}  // namespace hlasivo
