#include "bridge/commands/menu_model.h"

#include <algorithm>
#include <atomic>

namespace hlasivo {

namespace {

constexpr std::pair<MenuKind, const char*> kKinds[] = {
    {MenuKind::Menu, "Menu"},       {MenuKind::MenuItem, "MenuItem"}, {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"}, {MenuKind::Check, "Check"},       {MenuKind::Icon, "Icon"},
};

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
  static std::atomic<uint64_t> counter{1};
  return std::to_string(counter.fetch_add(1));
}

// ---------------------------------------------------------------- node

MenuNode::MenuNode(Private, MenuKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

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

bool MenuNode::contains(const MenuNode& node) const {
  for (const auto& item : items_)
    if (item.get() == &node || item->contains(node)) return true;
  return false;
}

Status MenuNode::insert(size_t position, std::shared_ptr<MenuNode> item) {
  if (!isContainer()) return makeError("a " + std::string(menuKindName(kind_)) + " holds no items");
  if (!item) return makeError("no item to insert");
  if (item->kind_ == MenuKind::Menu) return makeError("a menu cannot be put inside another menu; use a submenu");
  if (item.get() == this || item->contains(*this)) return makeError("a menu cannot contain itself");
  if (position > items_.size())
    return makeError("position " + std::to_string(position) + " is out of range for a menu of " +
                     std::to_string(items_.size()) + " items");
  item->link(this);
  items_.insert(items_.begin() + std::ptrdiff_t(position), std::move(item));
  changed();
  return {};
}

Status MenuNode::remove(const MenuNode& item) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == &item; });
  if (it == items_.end()) return makeError("the item is not in this menu");
  (*it)->unlink(this);
  items_.erase(it);
  changed();
  return {};
}

std::shared_ptr<MenuNode> MenuNode::removeAt(size_t position) {
  if (position >= items_.size()) return nullptr;
  auto item = items_[position];
  item->unlink(this);
  items_.erase(items_.begin() + std::ptrdiff_t(position));
  changed();
  return item;
}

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
  uint64_t token = nextToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void MenuNode::unsubscribe(uint64_t token) { observers_.erase(token); }

void MenuNode::changed() {
  // Observers may unsubscribe while they run; parents may go meanwhile.
  std::vector<std::function<void()>> observers;
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (auto& observer : observers) observer();
  std::vector<std::shared_ptr<MenuNode>> parents;
  for (const auto& weak : parents_)
    if (auto parent = weak.lock()) parents.push_back(std::move(parent));
  for (auto& parent : parents) parent->changed();
}

void MenuNode::link(MenuNode* parent) {
  std::erase_if(parents_, [](const auto& weak) { return weak.expired(); });
  parents_.push_back(parent->weak_from_this());
}

void MenuNode::unlink(const MenuNode* parent) {
  auto it = std::find_if(parents_.begin(), parents_.end(), [&](const auto& weak) {
    auto p = weak.lock();
    return p.get() == parent;
  });
  if (it != parents_.end()) parents_.erase(it);
}

// ---------------------------------------------------------------- registry

void MenuRegistry::track(const std::shared_ptr<MenuNode>& node) {
  if (nodes_.size() >= purgeAt_) {
    std::erase_if(nodes_, [](const auto& weak) { return weak.expired(); });
    purgeAt_ = std::max<size_t>(64, nodes_.size() * 2);
  }
  nodes_.push_back(node);
}

std::vector<std::shared_ptr<MenuNode>> MenuRegistry::withId(std::string_view id) {
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const auto& weak : nodes_)
    if (auto node = weak.lock(); node && node->id() == id) out.push_back(std::move(node));
  return out;
}

}  // namespace hlasivo
