#include "json_text.hpp"

#include <charconv>

namespace qm {

namespace {

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

}

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char k_hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c))
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            char escaped[] = { '\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 0xF] };
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void append_json_number(std::string& out, uint64_t value)
{
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}
