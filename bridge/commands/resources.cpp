/*
 * Keeps, for each web view, the numbered objects its page may use, and answers the page's "close"
 * command. One counter numbers the objects of all web views, while lookups go by web view name
 * first, so a rid from one page finds nothing in another's table. The tables are read and changed
 * under one mutex, but objects are closed or released after it is unlocked.
 */
#include "bridge/commands/resources.h"

#include "bridge/args.h"
#include "bridge/commands/families.h"

namespace hlasivo {

std::string invalidResourceId(uint32_t rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

uint32_t ResourceTables::add(const std::string& webview, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  Table& table = tables_[webview];
  // The 0 is a placeholder, replaced before the lock goes. The raw pointer is a sound key because
  // byRid keeps the object alive as long as its ridOf entry exists.
  auto [held, added] = table.ridOf.try_emplace(resource.get(), 0);
  if (!added) return held->second;
  uint32_t rid = next_.fetch_add(1);
  if (rid == 0) rid = next_.fetch_add(1);  // 0 reads as "nothing" in the page
  held->second = rid;
  table.byRid[rid] = std::move(resource);
  return rid;
}

std::shared_ptr<Resource> ResourceTables::find(const std::string& webview, uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview);
  if (table == tables_.end()) return nullptr;
  auto it = table->second.byRid.find(rid);
  return it == table->second.byRid.end() ? nullptr : it->second;
}

Status ResourceTables::close(const std::string& webview, uint32_t rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto table = tables_.find(webview);
    if (table != tables_.end()) {
      auto it = table->second.byRid.find(rid);
      if (it != table->second.byRid.end()) {
        resource = std::move(it->second);
        table->second.byRid.erase(it);
        // Both maps must lose the object together; a stale ridOf entry would make add() return a
        // rid that find() no longer knows.
        table->second.ridOf.erase(resource.get());
      }
    }
  }
  if (!resource) return makeError(invalidResourceId(rid));
  // Runs after unlocking, since mutex_ is not recursive and an object's close() may lead back to
  // these tables.
  resource->close();
  return {};
}

void ResourceTables::drop(const std::string& webview) {
  Table released;
  {
    std::lock_guard lock(mutex_);
    auto table = tables_.find(webview);
    if (table == tables_.end()) return;
    released = std::move(table->second);
    tables_.erase(table);
  }
  // The objects go outside the lock: their owners may send end messages to channels.
}

size_t ResourceTables::size(const std::string& webview) const {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview);
  return table == tables_.end() ? 0 : table->second.byRid.size();
}

// ---------------------------------------------------------------- "plugin:resources|..."

void addResourcesFamily(CommandState& state) {
  auto family = std::make_shared<TableFamily>();
  // The handler keeps a reference to `state`, which must outlive the family.
  family->on("close", [&state](PageCall& call) -> Result<Json> {
    auto rid = Args(call).u32("rid");
    if (!rid) return rid.error();
    if (auto closed = state.resources.close(call.webview, *rid); !closed) return closed.error();
    return Json(nullptr);
  });
  state.bridge.addFamily("resources", family);
}

}  // namespace hlasivo
