// Which links the application hands to the desktop.

#include <gmock/gmock.h>

#include "app/desktop/links.hpp"
#include "app/platform/fake/fake_platform.hpp"

namespace qm::app::test {
namespace {

TEST(Links, OnlyWebPagesAndMailAddressesOpen)
{
    struct Case {
        std::string url;
        std::optional<std::string> scheme;
        bool opens;
    } const cases[] = {
        { "https://example.com/a?b#c", "https", true },
        { "HTTP://EXAMPLE.COM", "http", true },
        { "mailto:someone@example.com", "mailto", true },
        { "file:///etc/passwd", "file", false },
        { "javascript:alert(1)", "javascript", false },
        { "qmapp://localhost/index.html", "qmapp", false },
        { "smb://server/share", "smb", false },
        { "https", std::nullopt, false },           // no colon
        { " https://example.com", std::nullopt, false }, // leading space
        { "1http://example.com", std::nullopt, false },  // starts with a digit
        { "ht tp://example.com", std::nullopt, false },
        { "", std::nullopt, false },
        { "https\n://x", std::nullopt, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(link_scheme(c.url), c.scheme) << c.url;
        fake::FakeLinks links;
        auto opened = open_link(links, c.url);
        EXPECT_EQ(opened.has_value(), c.opens) << c.url;
        if (c.opens) {
            EXPECT_EQ(links.opened, std::vector<std::string> { c.url });
        } else {
            EXPECT_TRUE(links.opened.empty()) << c.url;
            EXPECT_EQ(opened.error().code, "invalid_args");
            EXPECT_EQ(opened.error().message, "only http, https and mailto links open");
        }
    }
}

TEST(Links, AMalformedLinkAndTheDesktopsFailureAreTold)
{
    fake::FakeLinks links;
    links.invalid.insert("https://exa mple.com");
    auto malformed = open_link(links, "https://exa mple.com");
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().code, "invalid_args");
    EXPECT_EQ(malformed.error().message, "not a valid URL");

    links.failure = "no application opens it";
    auto failed = open_link(links, "https://example.com");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "io");
    EXPECT_EQ(failed.error().message, "no application opens it");
    EXPECT_TRUE(links.opened.empty());
}

}
}
