/*
 * Folds each byte into a 64-bit FNV-1a hash and prints it as sixteen zero-padded lower-case hex
 * digits.
 */
#include "stamp.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace qm {

std::string content_stamp(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return fmt::format("{:016x}", hash);
}

}
