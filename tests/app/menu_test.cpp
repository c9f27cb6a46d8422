// The application menu's built-ins on the fake platform: the tree's checks,
// installing and changing items, and clicks reaching the main page.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/menu/tree.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {

namespace {

using Json = nlohmann::json;

// Drives the menu built-ins through builtin, which takes a command name, the payload's JSON text
// and optionally a caller, and returns a Reply with ok and value.
class MenuTest : public HostFixture {
protected:
    void SetUp() override { make_app(); }

    // Returns the new menu's resource id, or -1 after recording a test failure.
    int64_t build(Json const& items)
    {
        auto reply = builtin("menu:new", Json { { "items", items } }.dump());
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        return reply.ok ? reply.value.get<int64_t>() : -1;
    }

    Reply install(int64_t rid) { return builtin("menu:set_as_app_menu", Json { { "rid", rid } }.dump()); }

    // Two submenus hold a standard item, a separator, and actions with and without accelerators.
    // The "Hyper" accelerator is one the label reader cannot read.
    static Json small_tree()
    {
        return Json::array({
            { { "kind", "submenu" }, { "text", "Quillmere" }, { "items", Json::array({
                { { "kind", "standard" }, { "standard", "About" }, { "text", "About Quillmere" } },
                { { "kind", "separator" } },
                { { "kind", "action" }, { "id", "settings.toggle" }, { "text", "Settings…" }, { "accelerator", "CmdOrCtrl+Comma" }, { "enabled", true } },
            }) } },
            { { "kind", "submenu" }, { "text", "View" }, { "items", Json::array({
                { { "kind", "action" }, { "id", "view.typewriter" }, { "text", "Typewriter Mode" }, { "enabled", false }, { "checked", true } },
                { { "kind", "action" }, { "id", "zoom.in" }, { "text", "Zoom In" }, { "accelerator", "CmdOrCtrl+Hyper+KeyQ" } },
            }) } },
        });
    }
};

// Wraps one action in depth minus one submenus. For example, nested(4) loops three times, so the
// action sits at the fourth level.
Json nested(int depth)
{
    Json items = Json::array({ { { "kind", "action" }, { "id", "deep" }, { "text", "Deep" } } });
    for (int level = 1; level < depth; ++level)
        items = Json::array({ { { "kind", "submenu" }, { "text", "Level" }, { "items", items } } });
    return items;
}

// Each malformed payload is refused with a message that starts with "menu:new". The installed menu
// stays the only one shown.
TEST_F(MenuTest, RefusesMalformedTreesAndKeepsThePreviousMenu)
{
    auto first = build(small_tree());
    ASSERT_TRUE(install(first).ok);
    Json many = Json::array();
    // 501 actions, one more than the limit named in the case.
    for (int index = 0; index < 501; ++index)
        many.push_back(Json { { "kind", "action" }, { "id", fmt::format("a{}", index) }, { "text", "A" } });
    struct Case {
        char const* what;
        std::string payload;
    };
    std::vector<Case> const cases {
        { "not an object", "[1]" },
        { "items not a list", R"({"items":{}})" },
        { "unknown kind", R"({"items":[{"kind":"radio","id":"a","text":"A"}]})" },
        { "unknown standard", R"({"items":[{"kind":"standard","standard":"Print","text":"Print"}]})" },
        { "action without id", R"({"items":[{"kind":"action","text":"A"}]})" },
        { "action with a number id", R"({"items":[{"kind":"action","id":3,"text":"A"}]})" },
        { "action without text", R"({"items":[{"kind":"action","id":"a"}]})" },
        { "repeated id", R"({"items":[{"kind":"action","id":"a","text":"A"},{"kind":"submenu","text":"S","items":[{"kind":"action","id":"a","text":"B"}]}]})" },
        { "deeper than 4", Json { { "items", nested(5) } }.dump() },
        { "over 500 items", Json { { "items", many } }.dump() },
    };
    for (auto const& c : cases) {
        auto reply = builtin("menu:new", c.payload);
        EXPECT_FALSE(reply.ok) << c.what;
        EXPECT_TRUE(reply.value.is_string() && reply.value.get<std::string>().starts_with("menu:new")) << c.what << ": " << reply.value.dump();
    }
    // Four levels is accepted, so the limit falls between 4 and 5.
    EXPECT_TRUE(builtin("menu:new", Json { { "items", nested(4) } }.dump()).ok);
    // menu:new alone shows nothing; only the first install reached the menu bar.
    EXPECT_EQ(fake.menu_bar.shown.size(), 1u);
}

// The shown tree keeps structure, standard items, enabled and checked states. Accelerators are
// translated, so CmdOrCtrl+Comma becomes "<Control>comma".
TEST_F(MenuTest, InstallsTheTreeWithLabelsAndStates)
{
    ASSERT_TRUE(install(build(small_tree())).ok);
    ASSERT_EQ(fake.menu_bar.shown.size(), 1u);
    auto const& tree = fake.menu_bar.shown[0];
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].text, "Quillmere");
    EXPECT_EQ(tree[0].items[0].standard, "About");
    EXPECT_EQ(tree[0].items[1].kind, AppMenuNode::Kind::Separator);
    EXPECT_EQ(tree[0].items[2].accelerator, std::optional<std::string>("<Control>comma"));
    auto const& typewriter = tree[1].items[0];
    EXPECT_FALSE(typewriter.enabled);
    EXPECT_EQ(typewriter.checked, std::optional<bool>(true));
    // An unreadable accelerator only loses its label.
    EXPECT_EQ(tree[1].items[1].accelerator, std::nullopt);
}

// Each accepted change is logged as "kind id value". Unknown ids, wrong value types, missing
// fields and unknown resource ids are refused with the command's name in the message and log
// nothing.
TEST_F(MenuTest, ItemChangesReachTheShownMenuAndUnknownIdsAreRefused)
{
    auto rid = build(small_tree());
    ASSERT_TRUE(install(rid).ok);
    EXPECT_TRUE(builtin("menu:set_enabled", Json { { "rid", rid }, { "id", "view.typewriter" }, { "enabled", true } }.dump()).ok);
    EXPECT_TRUE(builtin("menu:set_checked", Json { { "rid", rid }, { "id", "view.typewriter" }, { "checked", false } }.dump()).ok);
    EXPECT_TRUE(builtin("menu:set_text", Json { { "rid", rid }, { "id", "settings.toggle" }, { "text", "设置…" } }.dump()).ok);
    EXPECT_EQ(fake.menu_bar.changes, (std::vector<std::string> { "enabled view.typewriter 1", "checked view.typewriter 0", "text settings.toggle 设置…" }));

    struct Case {
        char const* name;
        Json payload;
    };
    std::vector<Case> const refused {
        { "menu:set_enabled", { { "rid", rid }, { "id", "nothing" }, { "enabled", true } } },
        { "menu:set_enabled", { { "rid", rid }, { "id", "zoom.in" }, { "enabled", "yes" } } },
        { "menu:set_checked", { { "rid", rid + 7 }, { "id", "view.typewriter" }, { "checked", true } } },
        { "menu:set_text", { { "rid", rid }, { "id", "zoom.in" } } },
        { "menu:set_as_app_menu", { { "rid", rid + 7 } } },
        { "resources:close", { { "rid", rid + 7 } } },
    };
    for (auto const& c : refused) {
        auto reply = builtin(c.name, c.payload.dump());
        EXPECT_FALSE(reply.ok) << c.name << " " << c.payload.dump();
        EXPECT_TRUE(reply.value.is_string() && reply.value.get<std::string>().find(c.name) != std::string::npos) << reply.value.dump();
    }
    EXPECT_EQ(fake.menu_bar.changes.size(), 3u);
}

// A click sends the item's id to the main page. Installing a second menu releases the first, so
// its id is refused afterwards.
TEST_F(MenuTest, AClickSendsItsIdToMainAndAReleasedMenuSendsNothing)
{
    auto first = build(small_tree());
    ASSERT_TRUE(install(first).ok);
    fake.menu_bar.click("settings.toggle");
    auto events = fake.views.events_named("quillmere://menu");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (Json { { "id", "settings.toggle" } }));
    EXPECT_EQ(events[0].target, EventTarget::to("main"));

    auto second = build(small_tree());
    ASSERT_TRUE(install(second).ok);
    // The first menu was released by the second's install.
    EXPECT_FALSE(builtin("menu:set_enabled", Json { { "rid", first }, { "id", "zoom.in" }, { "enabled", true } }.dump()).ok);
    fake.menu_bar.click("settings.toggle", 1);
    // This click adds no event, while the next one adds one.
    EXPECT_EQ(fake.views.events_named("quillmere://menu").size(), 1u);
    fake.menu_bar.click("zoom.in", 2);
    EXPECT_EQ(fake.views.events_named("quillmere://menu").size(), 2u);
}

// The same valid tree is refused when the caller is "capture".
TEST_F(MenuTest, OnlyMainMayBuildMenus)
{
    auto reply = builtin("menu:new", Json { { "items", small_tree() } }.dump(), "capture");
    EXPECT_FALSE(reply.ok);
}

// Key letters are lowercased, and digits, the numpad, named keys and function keys map to their
// labels. An unknown modifier, an empty key, a multi-letter key or empty text gives no label.
TEST(MenuAccelerators, ReadsThePageNotation)
{
    std::vector<std::pair<char const*, std::optional<std::string>>> const cases {
        { "CmdOrCtrl+KeyN", "<Control>n" },
        { "CmdOrCtrl+Shift+KeyZ", "<Control><Shift>z" },
        { "CmdOrCtrl+Alt+Digit0", "<Control><Alt>0" },
        { "CmdOrCtrl+NumpadAdd", "<Control>KP_Add" },
        { "CmdOrCtrl+Minus", "<Control>minus" },
        { "F11", "F11" },
        { "CmdOrCtrl+Hyper+KeyQ", std::nullopt },
        { "CmdOrCtrl+", std::nullopt },
        { "CmdOrCtrl+KeyAB", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& [text, label] : cases)
        EXPECT_EQ(accelerator_label(text), label) << text;
}

}

}
