/*
 * Checks when a paste is taken over as a picture and what payload is sent for it.
 * take_picture_paste reads the fake clipboard and hands at most one JSON payload to its callback.
 * paste_picture_payload decides between the base64 bytes and a size refusal at k_import_limit.
 */
#include <gtest/gtest.h>

#include "app/desktop/paste_picture.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "pictures.hpp"

namespace qm::app {
namespace {

// The explicit length of 8 keeps the embedded NUL byte that the string's C-string constructor
// would otherwise drop.
std::string const png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";

// A picture is taken only when the clipboard holds no text as well. The payload then carries the
// picture's type and its bytes in base64, which must decode back to the original.
TEST(PastePicture, TakesThePasteOnlyForAPictureWithoutText)
{
    struct Case {
        char const* name;
        std::optional<std::string> text;
        bool picture;
        bool taken;
    };
    Case const cases[] = {
        { "a picture alone", std::nullopt, true, true },
        { "a picture beside text (a copied page)", std::string("words"), true, false },
        { "text alone", std::string("words"), false, false },
        { "nothing", std::nullopt, false, false },
    };
    for (auto const& c : cases) {
        fake::FakeClipboardReader reader;
        reader.text = c.text;
        if (c.picture)
            reader.picture = ClipboardReader::Picture { "image/png", png };
        std::vector<nlohmann::json> sent;
        EXPECT_EQ(take_picture_paste(reader, [&](nlohmann::json payload) { sent.push_back(std::move(payload)); }), c.taken)
            << c.name;
        ASSERT_EQ(sent.size(), c.taken ? 1u : 0u) << c.name;
        if (c.taken) {
            EXPECT_EQ(sent[0].at("type"), "image/png");
            EXPECT_EQ(base64_decode(sent[0].at("bytesBase64").get<std::string>()), png);
        }
    }
}

// Exactly k_import_limit bytes is still sent. One more byte or beyond sends only {"tooLarge":
// true}.
TEST(PastePicture, APictureOverTheCapIsSentAsTooLarge)
{
    ClipboardReader::Picture big { "image/png", png + std::string(k_import_limit, '\0') };
    EXPECT_EQ(paste_picture_payload(big), (nlohmann::json { { "tooLarge", true } }));
    ClipboardReader::Picture at_cap { "image/png", std::string(k_import_limit, '\0') };
    EXPECT_TRUE(paste_picture_payload(at_cap).contains("bytesBase64"));
}

}
}
