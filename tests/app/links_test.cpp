// Which links the application hands to the desktop, and the page's texts
// when it does not.

#include <gmock/gmock.h>

#include "app/desktop/links.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/platform/linux/gio_desktop.hpp"

namespace qm::app::test {
namespace {

using ::testing::HasSubstr;

// A fresh fake is used for each case. The scheme check ignores case, as the HTTPS and MailTo rows
// show, and the accepted URL is passed on byte for byte. Anything with no web or mail scheme at
// the very start, including a leading space or colon, is refused with the input echoed.
TEST(Links, OnlyValidWebAndMailLinksReachTheDesktopUnchanged)
{
    struct Case {
        std::string url;
        // std::nullopt means the link is expected to open.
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
        // The fake's invalid set stands for the desktop's own parser, so the "not a valid URL"
        // branch can be reached.
        links.invalid.insert("https://exa mple.test/");
        auto opened = open_url(links, c.url);
        if (c.refusal) {
            EXPECT_EQ(opened, tl::unexpected(*c.refusal)) << c.url;
            // A refused link must never reach the desktop.
            EXPECT_TRUE(links.opened.empty()) << c.url;
        } else {
            EXPECT_TRUE(opened) << c.url << ": " << opened.error();
            // The fake records exactly one open, with the URL unchanged.
            EXPECT_EQ(links.opened, std::vector<std::string> { c.url });
        }
    }
}

// The real desktop's reader: what no URI holds is refused before anything is
// launched, where GLib's own parser lets some of it through.
TEST(Links, TheDesktopsReaderRefusesWhatNoURIHolds)
{
    struct Case {
        std::string url;
        bool valid;
    } const cases[] = {
        { "https://example.test/a?b#c", true },
        { "HTTPS://Example.test/A?b=C", true },
        { "MailTo:ada@example.test?subject=Hi", true },
        { "http://example.test/%E4%BD%A0", true },
        { "https://de.wikipedia.org/wiki/Sch\xc3\xb6ne_M\xc3\xbchle", true },
        { "http://[::1]:8080/a;b=c,d!$&'()*+~", true },
        { "http://a b", false },
        { "https://exa mple.test/", false },
        { "http://example.test/a b", false },
        { "mailto:ada lovelace@example.test", false },
        { "http://a\tb", false },
        { "http://example.test/\nnext", false },
        { "http://example.test/\x01", false },
        { "http://example.test/\x7f", false },
        { "http://example.test/<script>", false },
        { "http://example.test/\"q\"", false },
        { "http://example.test/{a}|b^c`d\\e", false },
        { "http://example.test/%zz", false },
        { "http://example.test/\xff", false }, // not UTF-8
        { std::string("http://example.test/\0x", 22), false },
    };
    // The real opener is only asked is_valid, and open_url is only called for invalid cases, so
    // nothing is launched.
    gtk::GioLinkOpener links;
    for (auto const& c : cases) {
        EXPECT_EQ(links.is_valid(c.url), c.valid) << c.url;
        if (!c.valid) {
            // open_url consults is_valid before launching and turns a refusal into this fixed
            // text.
            EXPECT_EQ(open_url(links, c.url), tl::unexpected(std::string("not a valid URL"))) << c.url;
        }
    }
}

// The desktop's own reason goes only to stderr, while the caller gets a message naming the link.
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
