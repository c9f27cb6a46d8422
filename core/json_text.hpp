#pragma once

// JSON written straight to text, for answers too large to build as a tree of
// values first. The bytes are exactly those of a value dumped compactly
// (nlohmann's dump() with ensure_ascii off), so a reader cannot tell which
// way an answer was made.

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// `text` (valid UTF-8) as a quoted JSON string: '"' and '\' escaped, \b \f
// \n \r \t by name, other control characters as \u00xx; all else as it is.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, uint64_t value);

}
