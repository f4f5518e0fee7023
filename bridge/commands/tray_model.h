// Tray icons as the core keeps them: the platform's icon together with the description it
// was given and the menu model it shows. Every tray icon of the program, the program's own
// and those a page makes, is built here and kept in the application's tray registry.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/commands/menu_model.h"
#include "core/application.h"

namespace hlasivo {

class ModelTray final : public NativeTray {
 public:
  ModelTray(std::unique_ptr<NativeTray> native, TrayDescription description);
  ~ModelTray() override;

  const std::string& id() const override { return description_.id; }
  // Hands a whole description to the platform (its menu as given, not from the model).
  Status update(const TrayDescription& description) override;

  const TrayDescription& description() const { return description_; }
  // Changes some attributes and shows the result.
  Status change(const std::function<void(TrayDescription&)>& edit);
  // Shows `menu` (or none); the native menu follows every later change of the model.
  Status setMenu(std::shared_ptr<MenuNode> menu);
  const std::shared_ptr<MenuNode>& menu() const { return menu_; }

  // Kept for the page; no effect on this platform's notification area.
  std::optional<std::string> tempDirPath;
  bool iconAsTemplate = false;

  // The one object pages hold this icon by, so that it has one rid in a web view's table:
  // made when the icon is first handed to a page, gone once no table holds it. A handle
  // reaches the icon it was made for, not a later one with the same identifier.
  std::weak_ptr<Resource> pageHandle;

 private:
  friend Result<ModelTray*> buildTray(Application&, TrayDescription, std::shared_ptr<MenuNode>, TrayIconHandler);
  void refresh();

  std::unique_ptr<NativeTray> native_;
  TrayDescription description_;
  std::shared_ptr<MenuNode> menu_;
  uint64_t subscription_ = 0;
};

// Builds a tray icon from `description` (its `menu` is replaced by the snapshot of `menu`),
// keeps it in the application's registry and attaches `handler` for its icon events.
Result<ModelTray*> buildTray(Application& app, TrayDescription description, std::shared_ptr<MenuNode> menu,
                             TrayIconHandler handler);

}  // namespace hlasivo
