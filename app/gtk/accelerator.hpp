/*
 * Translates "Mod+Mod+Key" shortcut text into GTK's accelerator syntax. Every token followed by
 * '+' must be one of four modifiers, emitted in the order written; the last token must be an
 * uppercase letter, a digit, "F" with one or two digits, or a listed key name. Any other text
 * gives nullopt.
 */
#pragma once

#ifndef QM_GTK_LAYER
#error "the GTK program sits above the host: nothing below it includes app/gtk/"
#endif

// The settings' shortcut grammar ("Alt+Space", "Shift+Cmd+K") told in GTK's
// accelerator syntax ("<Alt>space", "<Shift><Super>k"), which the global
// shortcut binder parses. Header-only and free of GTK types so the table can
// be tested without a display.

#include <optional>
#include <string>
#include <string_view>

namespace qm::app::gtk {

[[nodiscard]] inline std::optional<std::string> gtk_accelerator_of(std::string_view text)
{
    static constexpr std::pair<std::string_view, std::string_view> modifiers[] = {
        { "Ctrl", "<Control>" }, { "Alt", "<Alt>" }, { "Shift", "<Shift>" }, { "Cmd", "<Super>" },
    };
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        { "Space", "space" }, { "Minus", "minus" }, { "Equal", "equal" }, { "Quote", "apostrophe" },
        { "Comma", "comma" }, { "Slash", "slash" }, { "Period", "period" }, { "Backslash", "backslash" },
        { "Semicolon", "semicolon" }, { "Backquote", "grave" }, { "BracketLeft", "bracketleft" },
        { "BracketRight", "bracketright" },
    };
    std::string out;
    size_t start = 0;
    for (;;) {
        // "Shift+Cmd+K" gives "<Shift>", then "<Super>", then the key "k": "<Shift><Super>k".
        auto end = text.find('+', start);
        auto token = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos) {
            bool known = false;
            for (auto [name, gtk_name] : modifiers) {
                if (token == name) {
                    out += gtk_name;
                    known = true;
                }
            }
            // An unknown or empty modifier, as in "Ctrl++", rejects the whole text.
            if (!known)
                return std::nullopt;
            start = end + 1;
            continue;
        }
        // The key.
        if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') {
            // GTK names letter keys in lower case.
            out.push_back(static_cast<char>(token[0] - 'A' + 'a'));
            return out;
        }
        if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') {
            out.push_back(token[0]);
            return out;
        }
        // Any "F" followed by one or two digits, "F1" to "F99", passes through unchanged.
        if (token.size() >= 2 && token.size() <= 3 && token[0] == 'F' && token.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
            out += token;
            return out;
        }
        for (auto [name, keysym] : named) {
            if (token == name)
                return out + std::string(keysym);
        }
        // Lowercase letters, an empty key as in "Ctrl+", and unlisted names are rejected.
        return std::nullopt;
    }
}

}
