/*
 * Joins a relative path onto the source or build folder compiled in as a macro.
 */
#include "support/locations.hpp"

namespace qm::test {

std::string source_path(std::string_view relative)
{
    return std::string(QM_SOURCE_DIR "/").append(relative);
}

std::string binary_path(std::string_view relative)
{
    return std::string(QM_BINARY_DIR "/").append(relative);
}

}
