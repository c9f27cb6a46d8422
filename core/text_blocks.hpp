#pragma once

// Text kept in large blocks that never move once written, so that many small
// pieces (a path, a listing row) cost their bytes and no allocation each, and
// views of them stay valid while the lists that hold the views grow.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace qm {

class TextBlocks {
public:
    // A copy of `text` that lives as long as the blocks.
    std::string_view keep(std::string_view text)
    {
        if (text.size() > m_left) {
            size_t size = std::max(text.size(), k_block);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            m_free = m_blocks.back().get();
            m_left = size;
        }
        std::copy(text.begin(), text.end(), m_free);
        std::string_view kept(m_free, text.size());
        m_free += text.size();
        m_left -= text.size();
        return kept;
    }

    // Hands the blocks over; the views stay valid as long as the new owner keeps them.
    std::vector<std::unique_ptr<char[]>> release()
    {
        m_free = nullptr;
        m_left = 0;
        return std::move(m_blocks);
    }

private:
    // Large enough that a block is its own mapping, small enough that the
    // unused end of each thread's last block does not matter.
    static constexpr size_t k_block = 256 * 1024;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    size_t m_left = 0;
};

}
