/*
 * Checks an accelerator string by splitting it on "+". The last token is tested as the key, and
 * the rest as modifiers that must rise strictly in Ctrl, Alt, Shift, Cmd order. Small helpers
 * classify keys and rank modifiers, and the answer is a plain yes or no with no reason given.
 */
#include "app/capture/accelerator.hpp"

#include <array>
#include <vector>

namespace qm::app {

namespace {

constexpr std::array<std::string_view, 12> k_named_keys = {
    "Space", "Minus", "Equal", "Quote", "Comma", "Slash", "Period", "Backslash", "Semicolon", "Backquote", "BracketLeft", "BracketRight",
};
constexpr std::array<std::string_view, 4> k_modifiers = { "Ctrl", "Alt", "Shift", "Cmd" };

bool is_function_key(std::string_view key)
{
    // A leading zero is rejected, so "F0" and "F05" fail while "F1" to "F20" pass; "F21" fails the
    // range test below.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] == '0')
        return false;
    int number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 20;
}

bool is_plain_key(std::string_view key)
{
    if (key.size() == 1)
        return (key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z');
    for (auto named : k_named_keys) {
        if (key == named)
            return true;
    }
    return false;
}

int modifier_rank(std::string_view token)
{
    for (size_t i = 0; i < k_modifiers.size(); ++i) {
        if (token == k_modifiers[i])
            return static_cast<int>(i);
    }
    return -1;
}

}

bool is_valid_accelerator(std::string_view text)
{
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (;;) {
        auto cut = text.find('+', start);
        // An empty text or a trailing "+" leaves an empty last token, which no key test accepts.
        tokens.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos)
            break;
        start = cut + 1;
    }
    auto key = tokens.back();
    bool function_key = is_function_key(key);
    if (!function_key && !is_plain_key(key))
        return false;
    if (tokens.size() == 1)
        return function_key;
    int previous = -1;
    bool beyond_shift = false;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        int rank = modifier_rank(tokens[i]);
        // Unknown tokens rank -1 and so fail, and an equal rank catches a repeat: "Shift+Ctrl+A"
        // and "Ctrl+Ctrl+A" both fail.
        if (rank <= previous)
            return false;
        previous = rank;
        if (tokens[i] != "Shift")
            beyond_shift = true;
    }
    // For example, "Shift+A" fails because Shift alone does not count, while "Shift+F5" and
    // "Ctrl+Shift+A" pass.
    return function_key || beyond_shift;
}

}
