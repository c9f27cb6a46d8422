#pragma once

#include <string>
#include <string_view>

namespace qm {

// 64-bit FNV-1a of the bytes as 16 lower-case hex digits: the version tag a
// read hands out and a save must present.
[[nodiscard]] std::string content_stamp(std::string_view bytes);

}
