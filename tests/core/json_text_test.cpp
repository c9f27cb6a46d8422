#include <algorithm>
#include <vector>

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

std::string ascii(std::vector<std::string_view> const& pieces)
{
    std::string out;
    AsciiJson writer(out);
    for (auto piece : pieces)
        writer.append(piece);
    writer.finish();
    return out;
}

// Rewritten in ASCII, a JSON text reads back as the same value, however the
// pieces cut its characters, and holds no byte past ASCII.
TEST(JsonText, AsciiTextReadsAsTheSameValueWhereverThePiecesCut)
{
    nlohmann::json value = { { "notes", { { { "title", "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC" }, { "size", 12 } },
                                 { { "title", "emoji \xF0\x9F\x98\x80 and \xE2\x80\xA8 \\\"q\"\n" }, { "size", 0 } } } },
        { "folders", nlohmann::json::array({ "Ideen K\xC3\xBC" "che", "plain" }) } };
    std::string text = value.dump();
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (size_t second = cut; second <= std::min(text.size(), cut + 5); ++second) {
            std::string_view whole(text);
            auto out = ascii({ whole.substr(0, cut), whole.substr(cut, second - cut), whole.substr(second) });
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << out;
            ASSERT_EQ(nlohmann::json::parse(out), value) << cut << " " << second;
        }
    }
    EXPECT_EQ(ascii({ "[\"\xF0\x9F\x98\x80\"]" }), "[\"\\ud83d\\ude00\"]");
}

// Bytes that are not UTF-8 each read as U+FFFD; the rest of the text is kept.
TEST(JsonText, AsciiTextReplacesWhatIsNotUtf8)
{
    struct Case {
        std::vector<std::string_view> pieces;
        std::string_view expected;
    };
    std::vector<Case> cases = {
        { { "\"a\xFF" "b\"" }, "\"a\\ufffdb\"" },
        { { "\"\xE6\x9D", "x\"" }, "\"\\ufffd\\ufffdx\"" },      // a lead not followed as it must be
        { { "\"\xC0\xAF\"" }, "\"\\ufffd\\ufffd\"" },            // an overlong '/'
        { { "\"\xED\xA0\x80\"" }, "\"\\ufffd\\ufffd\\ufffd\"" }, // a surrogate
        { { "\"ok\xE6\x9D" }, "\"ok\\ufffd" },                     // the text ends inside a character
    };
    for (auto const& item : cases)
        EXPECT_EQ(ascii(item.pieces), item.expected) << item.expected;
}

}
}
