// The page-side relay scripts of the message transport, embedded from host/gtk/scripts/*.js at
// build time.
#pragma once

#include <string_view>

namespace hlasivo::gtk::scripts {

extern const std::string_view mainWorldRelay;      // the page's world: posts to the relay
extern const std::string_view isolatedWorldRelay;  // the relay's own world: hands texts to the shell

}  // namespace hlasivo::gtk::scripts
