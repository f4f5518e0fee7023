// The head of a message-transport text: what the bridge needs to decide whether the call may
// run at all (its command, ids and invoke key), read before anything else of the text is built.
#pragma once

#include <initializer_list>
#include <string_view>

#include "bridge/invoke.h"

namespace hlasivo {

struct MessageHead {
  // The text's top-level value as far as it was read: an object holds the members asked for
  // (wanted or kept) with their values when they are not arrays or objects, and an empty array
  // or object in place of one that is; any other top-level value stands as it is, an array as
  // an empty one.
  Json value;
  // True when reading stopped early, once every wanted member had come: later members, and
  // whether the rest of the text is well-formed, are unknown.
  bool stopped = false;
};

// Reads the head of `text`, building nothing of the values nested inside the top-level
// object; time in proportion to the part read, memory to its longest string. Stops once every
// member named in `wanted` has been read; members named in `kept` are kept too, all others
// dropped. Fails as parsePageJson fails on the part read (Json::parse_error with the reader's
// message, also for nesting beyond its limit). At most 63 wanted names.
MessageHead readMessageHead(std::string_view text, std::initializer_list<std::string_view> wanted,
                            std::initializer_list<std::string_view> kept = {});

}  // namespace hlasivo
