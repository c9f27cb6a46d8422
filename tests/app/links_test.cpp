// Which links the application hands to the desktop, and the page's texts
// when it does not.

#include <gmock/gmock.h>

#include "app/desktop/links.hpp"
#include "app/platform/fake/fake_platform.hpp"

namespace qm::app::test {
namespace {

using ::testing::HasSubstr;

TEST(Links, OnlyValidWebAndMailLinksReachTheDesktopUnchanged)
{
    struct Case {
        std::string url;
        std::optional<std::string> refusal; // none: opened
    };
    Case const cases[] = {
        { "https://example.test/a?b#c", std::nullopt },
        { "HTTPS://Example.test/A?b=C", std::nullopt },
        { "MailTo:ada@example.test?subject=Hi", std::nullopt },
        { "http://example.test/%E4%BD%A0", std::nullopt },
        { "example.test", "not a web or mail link: example.test" },
        { "https", "not a web or mail link: https" },
        { ":https://example.test", "not a web or mail link: :https://example.test" },
        { " https://example.test", "not a web or mail link:  https://example.test" },
        { "file:///etc/passwd", "not a web or mail link: file:///etc/passwd" },
        { "javascript:alert(1)", "not a web or mail link: javascript:alert(1)" },
        { "qmapp://localhost/index.html", "not a web or mail link: qmapp://localhost/index.html" },
        { "httpx://example.test", "not a web or mail link: httpx://example.test" },
        { "", "not a web or mail link: " },
        { "https://exa mple.test/", "not a valid URL" }, // the desktop's parser refuses it
        { std::string("https://example.test/\0/../x", 27), "not a valid URL" },
    };
    for (auto const& c : cases) {
        fake::FakeLinks links;
        links.invalid.insert("https://exa mple.test/");
        auto opened = open_url(links, c.url);
        if (c.refusal) {
            EXPECT_EQ(opened, tl::unexpected(*c.refusal)) << c.url;
            EXPECT_TRUE(links.opened.empty()) << c.url;
        } else {
            EXPECT_TRUE(opened) << c.url << ": " << opened.error();
            EXPECT_EQ(links.opened, std::vector<std::string> { c.url });
        }
    }
}

TEST(Links, TheDesktopsRefusalIsLoggedAndAnsweredInTheLinksWords)
{
    fake::FakeLinks links;
    links.failure = "No application is registered as handling this file";
    ::testing::internal::CaptureStderr();
    auto opened = open_url(links, "https://example.test/");
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, tl::unexpected(std::string("could not open https://example.test/")));
    EXPECT_THAT(err, HasSubstr("No application is registered"));
}

}
}
