#pragma once

// The configuration texts compiled into the program.

#include <string_view>

namespace qm::config {

// config/quillmere.json, byte for byte.
std::string_view embedded_app_config();

// web/shared/design/tokens.json, byte for byte: the one token source the pages also build from.
std::string_view embedded_design_tokens();

}
