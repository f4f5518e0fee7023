// Media type of a file from its leading bytes (magic numbers).
#pragma once

#include <string_view>

namespace hlasivo::assets {

// Recognises common image, audio, video, font, archive, document and text formats by their
// signatures and answers the media type, or an empty view when nothing matches. HTML is
// recognised by a leading doctype or one of the usual opening tags after white space; text that
// only carries a byte-order mark answers "text/plain". The answers are static strings.
std::string_view sniffMediaType(std::string_view content);

}  // namespace hlasivo::assets
