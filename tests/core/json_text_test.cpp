#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_text.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

std::string written(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

// Text written straight must be the bytes a JSON value dumps, wherever in
// the eight-byte words the byte to escape falls.
TEST(JsonText, StringsAreWrittenAsAValueDumpsThem)
{
    for (int byte = 0; byte < 0x80; ++byte) {
        for (size_t at = 0; at < 18; ++at) {
            std::string text = "abcdefghijklmnopqr";
            text[at] = static_cast<char>(byte);
            ASSERT_EQ(written(text), nlohmann::json(text).dump()) << quoted_form(text);
        }
    }
    for (std::string text : { "", "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", "\xE2\x80\xA8\xE2\x80\xA9\x7F", "\\\"\\\"" })
        EXPECT_EQ(written(text), nlohmann::json(text).dump()) << quoted_form(text);

    for (uint64_t value : { uint64_t(0), uint64_t(1'700'000'000'123), UINT64_MAX }) {
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, nlohmann::json(value).dump());
    }
}

}
}
