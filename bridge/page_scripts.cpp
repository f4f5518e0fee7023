/*
 * Fills script placeholders by handing text and values to renderPlaceholders unchanged.
 */
#include "bridge/page_scripts.h"

#include "ground/text.h"

namespace hlasivo::page_scripts {

std::string render(std::string_view text, const std::map<std::string, std::string>& values) {
  return renderPlaceholders(text, values);
}

}  // namespace hlasivo::page_scripts
