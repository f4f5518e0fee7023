/*
 * Keeps a native tray icon in step with a stored description and a shared menu model. Each edit
 * lands in the description, which then goes whole to the native icon. Menu changes arrive through
 * a subscription and take the same path with a fresh snapshot of the entries.
 */
#include "bridge/commands/tray_model.h"

namespace hlasivo {

ModelTray::ModelTray(std::unique_ptr<NativeTray> native, TrayDescription description)
    : native_(std::move(native)), description_(std::move(description)) {}

ModelTray::~ModelTray() {
  // The subscribed callback holds a bare pointer to this object, so it must not outlive it.
  if (menu_) menu_->unsubscribe(subscription_);
}

Status ModelTray::update(const TrayDescription& description) {
  description_ = description;
  description_.id = native_->id();
  return native_->update(description_);
}

Status ModelTray::change(const std::function<void(TrayDescription&)>& edit) {
  edit(description_);
  // An edit may overwrite the id; the native icon's is put back because id() answers from this
  // description.
  description_.id = native_->id();
  return native_->update(description_);
}

Status ModelTray::setMenu(std::shared_ptr<MenuNode> menu) {
  if (menu_) menu_->unsubscribe(subscription_);
  menu_ = std::move(menu);
  subscription_ = 0;
  if (menu_) subscription_ = menu_->subscribe([this] { refresh(); });
  return change([this](TrayDescription& d) {
    d.menu = menu_ ? std::optional<std::vector<MenuEntry>>(menu_->entries()) : std::nullopt;
  });
}

void ModelTray::refresh() {
  // Errors of a rebuild have no one to go to; the next change tries again.
  (void)change([this](TrayDescription& d) {
    d.menu = menu_ ? std::optional<std::vector<MenuEntry>>(menu_->entries()) : std::nullopt;
  });
}

Result<ModelTray*> buildTray(Application& app, TrayDescription description, std::shared_ptr<MenuNode> menu,
                             TrayIconHandler handler) {
  if (description.id.empty()) description.id = app.nextTrayId();
  description.menu = menu ? std::optional<std::vector<MenuEntry>>(menu->entries()) : std::nullopt;
  auto native = app.shell().createTray(description);
  if (!native) return native.error();
  auto tray = std::make_unique<ModelTray>(std::move(native).value(), std::move(description));
  if (menu) {
    auto* raw = tray.get();
    // Set directly, not through setMenu: the native icon was already created with these entries,
    // so only the subscription is missing.
    tray->menu_ = std::move(menu);
    tray->subscription_ = tray->menu_->subscribe([raw] { raw->refresh(); });
  }
  auto* kept = static_cast<ModelTray*>(app.addTray(std::move(tray)));
  if (handler) app.setTrayIconHandler(kept->id(), std::move(handler));
  return kept;
}

}  // namespace hlasivo
