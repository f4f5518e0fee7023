// Small text helpers shared by the shells.
#pragma once

#include <string>
#include <string_view>

namespace hlasivo {

// `text` with every `from` replaced by `to`, left to right; a replacement is never searched
// again, so `to` may contain `from`. An empty `from` leaves the text as it is.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace hlasivo
