/*
 * Keeps a tree of menus and items and turns it into the entries the platform shows. A menu owns
 * its items through items_, while an item points back with a weak parent_, so the links form no
 * ownership cycle. insert and removeAt change items_, parent_ and submenus_ together;
 * heightChangedFrom then carries a new height upwards, and changed() tells the observers from the
 * edited node to the top. entries() and entry() call each other to copy the tree downwards.
 * MenuRegistry finds live nodes by identifier through weak pointers.
 */
#include "bridge/commands/menu_model.h"

#include <algorithm>
#include <atomic>

namespace hlasivo {

namespace {

constexpr std::pair<MenuKind, const char*> kKinds[] = {
    {MenuKind::Menu, "Menu"},       {MenuKind::MenuItem, "MenuItem"}, {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"}, {MenuKind::Check, "Check"},       {MenuKind::Icon, "Icon"},
};

// `name` is the key predefinedNamed matches exactly, `text` the label entry() falls back on; they
// can differ, as for "Fullscreen" and "Toggle Full Screen".
struct PredefinedName {
  PredefinedItem item;
  const char* name;
  const char* text;
};
constexpr PredefinedName kPredefined[] = {
    {PredefinedItem::Separator, "Separator", ""},
    {PredefinedItem::Copy, "Copy", "Copy"},
    {PredefinedItem::Cut, "Cut", "Cut"},
    {PredefinedItem::Paste, "Paste", "Paste"},
    {PredefinedItem::SelectAll, "SelectAll", "Select All"},
    {PredefinedItem::Undo, "Undo", "Undo"},
    {PredefinedItem::Redo, "Redo", "Redo"},
    {PredefinedItem::Minimize, "Minimize", "Minimize"},
    {PredefinedItem::Maximize, "Maximize", "Maximize"},
    {PredefinedItem::Fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedItem::Hide, "Hide", "Hide"},
    {PredefinedItem::HideOthers, "HideOthers", "Hide Others"},
    {PredefinedItem::ShowAll, "ShowAll", "Show All"},
    {PredefinedItem::CloseWindow, "CloseWindow", "Close Window"},
    {PredefinedItem::Quit, "Quit", "Quit"},
    {PredefinedItem::Services, "Services", "Services"},
    {PredefinedItem::About, "About", "About"},
};

}  // namespace

const char* menuKindName(MenuKind kind) {
  for (auto [k, name] : kKinds)
    if (k == kind) return name;
  return "MenuItem";
}

std::optional<MenuKind> menuKindNamed(std::string_view name) {
  for (auto [k, n] : kKinds)
    if (name == n) return k;
  return std::nullopt;
}

std::optional<PredefinedItem> predefinedNamed(std::string_view name) {
  for (const auto& p : kPredefined)
    if (name == p.name) return p.item;
  return std::nullopt;
}

std::string predefinedText(PredefinedItem item) {
  for (const auto& p : kPredefined)
    if (p.item == item) return p.text;
  return {};
}

std::string nextMenuId() {
  // Atomic, so two threads asking at once still get different numbers.
  static std::atomic<uint64_t> counter{1};
  return std::to_string(counter.fetch_add(1));
}

// ---------------------------------------------------------------- node

MenuNode::MenuNode(Private, MenuKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

// A node has to be owned by a shared_ptr: insert stores weak_from_this() as the parent link of the
// items, and that is empty for a node owned otherwise.
std::shared_ptr<MenuNode> MenuNode::make(MenuKind kind, std::string id) {
  if (id.empty()) id = nextMenuId();
  return std::make_shared<MenuNode>(Private{}, kind, std::move(id));
}

std::shared_ptr<MenuNode> MenuNode::item(std::string id, std::string text, bool enabled) {
  auto node = make(MenuKind::MenuItem, std::move(id));
  node->text_ = std::move(text);
  node->enabled_ = enabled;
  return node;
}

std::shared_ptr<MenuNode> MenuNode::separator() {
  auto node = make(MenuKind::Predefined);
  node->predefined_ = PredefinedItem::Separator;
  return node;
}

// Like the other setters that call changed(), this does not compare with the old value, so setting
// the same text again notifies too.
void MenuNode::setText(std::string text) {
  text_ = std::move(text);
  changed();
}

void MenuNode::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void MenuNode::setChecked(bool checked) {
  checked_ = checked;
  changed();
}

void MenuNode::setAccelerator(std::optional<std::string> accelerator) {
  accelerator_ = std::move(accelerator);
  changed();
}

void MenuNode::setIcon(std::optional<RgbaImage> icon) {
  icon_ = std::move(icon);
  changed();
}

// Climbs from `node` instead of searching down from this menu, so the cost is the depth of `node`,
// not the size of the tree. A node does not contain itself.
bool MenuNode::contains(const MenuNode& node) const {
  for (auto above = node.parent_.lock(); above; above = above->parent_.lock())
    if (above.get() == this) return true;
  return false;
}

namespace {

constexpr const char* kInThisMenu =
    "the item is already in this menu; an item has one place, so remove it first to move it";
constexpr const char* kInAnotherMenu =
    "the item is already in another menu; an item has one place, so remove it from that menu first";

}  // namespace

Status MenuNode::insert(size_t position, std::vector<std::shared_ptr<MenuNode>> items) {
  if (!isContainer()) return makeError("a " + std::string(menuKindName(kind_)) + " holds no items");
  // Of the items without a place, only the top of this menu's tree holds this menu; one with
  // a place is refused anyway, as a loop if it holds this menu. The menus above count
  // towards the depth.
  const MenuNode* top = this;
  size_t above = 0;
  for (auto menu = parent_.lock(); menu; menu = menu->parent_.lock(), ++above) top = menu.get();
  // Each item is given its place as it passes, so that one given twice is seen in this menu;
  // a refusal takes the places back.
  const auto refuse = [&](size_t placed, std::string text) -> Status {
    // The refused item is not among the first `placed`, so a place it holds in another menu is
    // left alone.
    for (size_t i = 0; i < placed; ++i) items[i]->parent_.reset();
    return makeError(std::move(text));
  };
  const auto self = weak_from_this();
  size_t tallest = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    MenuNode* item = items[i].get();
    if (!item) return refuse(i, "no item to insert");
    if (item->kind_ == MenuKind::Menu) return refuse(i, "a menu cannot be put inside another menu; use a submenu");
    if (item == this || item == top || (item->parent_.lock() && item->contains(*this)))
      return refuse(i, "a menu cannot contain itself");
    if (auto parent = item->parent_.lock()) return refuse(i, parent.get() == this ? kInThisMenu : kInAnotherMenu);
    item->parent_ = self;
    tallest = std::max(tallest, item->height());
  }
  // The items all have their place by now, so a refusal from here on takes back items.size() of
  // them. A position equal to items_.size() is allowed and appends.
  if (position > items_.size())
    return refuse(items.size(), "position " + std::to_string(position) + " is out of range for a menu of " +
                                    std::to_string(items_.size()) + " items");
  // With 30 menus above and no submenus here, an item of height 1 gives 30 + max(1, 2) = 32 and
  // passes; one of height 2 gives 33 and is refused.
  if (above + std::max(height(), 1 + tallest) > kMenuDepthLimit) return refuse(items.size(), kMenuTooDeep);
  // Nothing changed, so no observer is called.
  if (items.empty()) return {};
  // The old height has to be read before countItem changes submenus_, and the items counted before
  // the move below empties their pointers.
  const size_t before = height();
  for (const auto& item : items) countItem(item->height(), 1);
  items_.insert(items_.begin() + std::ptrdiff_t(position), std::make_move_iterator(items.begin()),
                std::make_move_iterator(items.end()));
  heightChangedFrom(before);
  changed();
  return {};
}

Status MenuNode::remove(const MenuNode& item) {
  if (item.parent_.lock().get() != this) return makeError("the item is not in this menu");
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == &item; });
  if (it == items_.end()) return makeError("the item is not in this menu");
  removeAt(size_t(it - items_.begin()));
  return {};
}

std::shared_ptr<MenuNode> MenuNode::removeAt(size_t position) {
  if (position >= items_.size()) return nullptr;
  // This copy keeps the item alive after the erase, for its height below and for the caller.
  auto item = items_[position];
  item->parent_.reset();
  items_.erase(items_.begin() + std::ptrdiff_t(position));
  // height() reads submenus_, not items_, so this is still the old height although the item has
  // left the list.
  const size_t before = height();
  countItem(item->height(), -1);
  heightChangedFrom(before);
  changed();
  return item;
}

// With submenus_ {2, 1} (height 3), uncounting an item of height 2 gives {2, 0}, trimmed to {2},
// and the height drops to 2. An uncount must match an earlier count of the same height, or the
// unsigned count would wrap.
void MenuNode::countItem(size_t height, int by) {
  if (height == 0) return;
  if (submenus_.size() < height) submenus_.resize(height);
  if (by > 0)
    ++submenus_[height - 1];
  else
    --submenus_[height - 1];
  while (!submenus_.empty() && submenus_.back() == 0) submenus_.pop_back();
}

void MenuNode::heightChangedFrom(size_t before) {
  // Up the one chain of menus above, at most kMenuDepthLimit of them.
  std::shared_ptr<MenuNode> held;
  // Each round moves `node` from its old height to its new one in the counts of the menu above,
  // and the walk ends at the first menu whose own height stays the same. If a submenu grows from 1
  // to 2 beside another of height 2, the menu above goes from {1, 1} to {0, 2} and keeps height 3.
  for (MenuNode* node = this; node->height() != before;) {
    auto above = node->parent_.lock();
    if (!above) return;
    const size_t aboveBefore = above->height();
    above->countItem(before, -1);
    above->countItem(node->height(), 1);
    before = aboveBefore;
    held = std::move(above);
    node = held.get();
  }
}

// Identifiers given to make are not checked for duplicates; the first match from the top wins.
std::shared_ptr<MenuNode> MenuNode::get(std::string_view id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

MenuEntry MenuNode::entry() const {
  MenuEntry e;
  e.id = id_;
  e.text = text_;
  e.enabled = enabled_;
  switch (kind_) {
    case MenuKind::Menu:
    case MenuKind::Submenu:
      e.kind = MenuEntry::Kind::Submenu;
      e.children = entries();
      break;
    case MenuKind::Check:
      e.kind = MenuEntry::Kind::Check;
      e.checked = checked_;
      break;
    case MenuKind::Predefined:
      if (predefined_ == PredefinedItem::Separator) {
        e.kind = MenuEntry::Kind::Separator;
        e.text.clear();
      } else {
        e.kind = MenuEntry::Kind::Normal;
        // A text set on the node wins; the standard label only fills an empty one.
        if (e.text.empty()) e.text = predefinedText(predefined_);
      }
      break;
    case MenuKind::MenuItem:
    case MenuKind::Icon: e.kind = MenuEntry::Kind::Normal; break;
  }
  return e;
}

std::vector<MenuEntry> MenuNode::entries() const {
  std::vector<MenuEntry> out;
  out.reserve(items_.size());
  for (const auto& item : items_) out.push_back(item->entry());
  return out;
}

uint64_t MenuNode::subscribe(std::function<void()> observer) {
  // Tokens rise from 1 and the map is ordered by them, so observers run in the order they
  // subscribed.
  uint64_t token = nextToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void MenuNode::unsubscribe(uint64_t token) { observers_.erase(token); }

void MenuNode::changed() {
  // Up the one chain of menus above; each is held while its observers run.
  notify();
  // The parent is looked up after the observers below it have run, so a node they took out of its
  // menu no longer reports to that menu.
  for (auto above = parent_.lock(); above; above = above->parent_.lock()) above->notify();
}

void MenuNode::notify() const {
  if (observers_.empty()) return;
  // Observers may unsubscribe while they run.
  std::vector<std::function<void()>> observers;
  observers.reserve(observers_.size());
  // The copies fix the round: an observer added meanwhile waits for the next change, and one
  // removed meanwhile is still called in this one.
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (auto& observer : observers) observer();
}

// ---------------------------------------------------------------- registry

void MenuRegistry::track(const std::shared_ptr<MenuNode>& node) {
  // Dead entries are swept out when the list reaches purgeAt_, which then becomes twice the live
  // count but at least 64: 100 live nodes give 200, 10 give 64.
  if (nodes_.size() >= purgeAt_) {
    std::erase_if(nodes_, [](const auto& weak) { return weak.expired(); });
    purgeAt_ = std::max<size_t>(64, nodes_.size() * 2);
  }
  nodes_.push_back(node);
}

// Several nodes can share an identifier, so a list is returned, in tracking order; it keeps the
// nodes alive while the caller works through them.
std::vector<std::shared_ptr<MenuNode>> MenuRegistry::withId(std::string_view id) {
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const auto& weak : nodes_)
    if (auto node = weak.lock(); node && node->id() == id) out.push_back(std::move(node));
  return out;
}

}  // namespace hlasivo
