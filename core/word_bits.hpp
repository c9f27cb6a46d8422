#pragma once

// Masks for testing the eight bytes of a 64-bit word at once.

#include <cstdint>

namespace qm {

inline constexpr uint64_t k_ones = 0x0101010101010101ULL;
inline constexpr uint64_t k_high_bits = 0x8080808080808080ULL;

}
