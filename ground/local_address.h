// The local schemes as an engine reaches them where it cannot register a scheme of its own:
// "http://{name}.localhost/...", the form the page's bridge writes on such a system.
#pragma once

#include <string>
#include <string_view>

namespace hlasivo {

// "http://NAME.localhost/rest" → NAME (lower case), with `rest` the path onwards ("/" at
// least); empty when the address is not of that form.
std::string schemeOfLocalAddress(std::string_view address, std::string& rest);

}  // namespace hlasivo
