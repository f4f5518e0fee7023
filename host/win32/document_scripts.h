// Scripts the web view runs at document creation. The engine runs every such script in child
// frames too (third-party frames of the page among them); the bridge's scripts carry the run's
// invoke key and belong to the top-level document alone.
#pragma once

#include <string>
#include <string_view>

namespace hlasivo::win32 {

// `script` made to do nothing unless it runs in the top-level document. The test comes first
// and reads only `window` and `window.top`, own properties of the window that no script can
// replace, so a frame's parent cannot make a child frame pass it before the child's first
// script runs.
//
// The script is put inside an `if` block rather than a function, so that its top-level `var`
// and function declarations still become properties of the window (their names alone, left
// undefined, also in a frame where the block does not run). What changes: top-level `let`,
// `const` and `class` declarations are the block's own, and a leading "use strict" directive
// no longer makes the script strict; the scripts registered here keep those inside functions.
std::string topDocumentOnly(std::string_view script);

}  // namespace hlasivo::win32
