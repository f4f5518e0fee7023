// Text handed to GLib as bytes without a copy.
#pragma once

#include <glib.h>

#include <string>
#include <utility>

namespace hlasivo::gtk {

// Bytes that own `text`'s storage: it is freed with the last reference.
inline GBytes* ownedBytes(std::string text) {
  auto* kept = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
}

}  // namespace hlasivo::gtk
