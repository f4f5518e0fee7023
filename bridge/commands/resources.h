// Shell-side objects handed to a page by number (`rid`): images, menus, menu items and tray
// icons. Each web view has its own table, so a page reaches only the objects it was given;
// the table of a web view goes when the web view closes. An object has one rid in a table:
// handed to the same page again, it comes with the rid the page holds, until the page closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ground/result.h"

namespace hlasivo {

// An object a page holds by `rid`.
class Resource {
 public:
  virtual ~Resource() = default;
  // The page let go of the object explicitly ("plugin:resources|close"). Dropping a closed
  // web view's table releases its objects without calling this.
  virtual void close() {}
};

// "The resource id {rid} is invalid."
std::string invalidResourceId(uint32_t rid);

class ResourceTables {
 public:
  // Hands `resource` to the page of `webview`: the rid it has there, or a new one, which is
  // never 0 and never reused.
  uint32_t add(const std::string& webview, std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> find(const std::string& webview, uint32_t rid) const;

  // The object as a T, or the resource-id failure (also for an object of another type).
  template <class T>
  Result<std::shared_ptr<T>> get(const std::string& webview, uint32_t rid) const {
    auto resource = std::dynamic_pointer_cast<T>(find(webview, rid));
    if (!resource) return Error{invalidResourceId(rid)};
    return resource;
  }

  // Takes the object out of the page's table and closes it.
  Status close(const std::string& webview, uint32_t rid);
  // Releases every object of a web view's page.
  void drop(const std::string& webview);
  size_t size(const std::string& webview) const;

 private:
  struct Table {
    std::map<uint32_t, std::shared_ptr<Resource>> byRid;
    std::unordered_map<const Resource*, uint32_t> ridOf;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Table, std::less<>> tables_;
  std::atomic<uint32_t> next_{1};
};

}  // namespace hlasivo
