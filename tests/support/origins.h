// The page origins the tests call from: the service's and the shell's own local one.
#pragma once

#include <string>

#include "hlasivo/build_settings.h"

namespace hlasivo::testing_support {

inline std::string serviceOrigin() { return std::string("https://") + build::serviceHost; }
inline const std::string kLocalOrigin = "hlasivo://localhost";

}  // namespace hlasivo::testing_support
