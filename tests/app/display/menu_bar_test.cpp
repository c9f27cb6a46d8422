// The application menu as a GtkMenuBar above the view: texts, sensitivity,
// marks and accelerator labels as asked, no accelerator of its own, and a
// click on a check item leaving the mark to the page.

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "app/gtk/gtk_menu_bar.hpp"

namespace qm::app::test {
namespace {

// Builds an Action node for the trees below. Leaving `checked` empty asks for a plain item, and
// setting it asks for a check item marked as given; the View submenu relies on this to get a
// GtkCheckMenuItem. `enabled` defaults to true, so only "Pin Note" starts insensitive.
AppMenuNode action(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt, bool enabled = true, std::optional<bool> checked = std::nullopt)
{
    AppMenuNode node;
    node.kind = AppMenuNode::Kind::Action;
    node.id = std::move(id);
    node.text = std::move(text);
    node.accelerator = std::move(accelerator);
    node.enabled = enabled;
    node.checked = checked;
    return node;
}

// A Submenu node carries only its text and children and leaves `id` at its default, so a submenu
// itself reports no click.
AppMenuNode submenu(std::string text, std::vector<AppMenuNode> items)
{
    AppMenuNode node;
    node.kind = AppMenuNode::Kind::Submenu;
    node.text = std::move(text);
    node.items = std::move(items);
    return node;
}

// Copies the container's children into a vector, keeping their packing order, so tests can index
// them. g_autoptr frees only the list and not the widgets, which stay owned by their container.
std::vector<GtkWidget*> children(GtkWidget* shell)
{
    std::vector<GtkWidget*> out;
    g_autoptr(GList) list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* child = list; child; child = child->next)
        out.push_back(GTK_WIDGET(child->data));
    return out;
}

// Copies the item's label into a std::string. It is called here only on items built with a text.
std::string text_of(GtkWidget* item)
{
    return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

// A toplevel holding a vertical box with the page packed at its end, so anything added to the
// box's start goes above the page. The box is published under gtk::k_content_box_key on the
// window, and the second test shows that show() fails when that key is missing.
struct Window {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* content = gtk_label_new("page");

    Window()
    {
        // pack_end with expand and fill lets the page take all the height the bar leaves over.
        gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        g_object_set_data(G_OBJECT(window), gtk::k_content_box_key, box);
    }
    // Destroying the window also destroys the box and label it contains, so a test never frees
    // them itself.
    ~Window() { gtk_widget_destroy(window); }
};

TEST(AppMenuBar, ShowsTheTreeAboveThePageWithItsStatesAndNoAcceleratorOfItsOwn)
{
    Window host;
    // The bar gets the window and the web view through callbacks. Here the view callback yields
    // null, so this test only looks at widgets.
    gtk::GtkAppMenuBar menu([&] { return GTK_WINDOW(host.window); }, [] { return static_cast<WebKitWebView*>(nullptr); });
    std::vector<std::string> clicks;
    AppMenuNode separator;
    separator.kind = AppMenuNode::Kind::Separator;
    // Two submenus are built. File holds an item with a "<Control>n" accelerator, a separator and
    // a disabled item. View holds a check item marked true and an item whose accelerator is a
    // keypad key. Each click appends its id to `clicks`.
    ASSERT_TRUE(menu.show({
        submenu("File", { action("note.new", "New Note", "<Control>n"), separator, action("note.pin", "Pin Note", std::nullopt, false) }),
        submenu("View", { action("view.typewriter", "Typewriter Mode", std::nullopt, true, true), action("zoom.in", "Zoom In", "<Control>KP_Add") }),
    }, [&](std::string const& id) { clicks.push_back(id); }));

    // The box must hold exactly two children, with the bar first and the page second, so the bar
    // was packed before the page and not after it.
    auto boxed = children(host.box);
    ASSERT_EQ(boxed.size(), 2u);
    EXPECT_TRUE(GTK_IS_MENU_BAR(boxed[0])) << "the bar goes above the page";
    EXPECT_EQ(boxed[1], host.content);

    auto top = children(menu.bar());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(text_of(top[0]), "File");
    auto file = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[0])));
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(text_of(file[0]), "New Note");
    // With underline off, an underscore in a label is shown as written and never becomes a
    // mnemonic.
    EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(file[0])));
    guint key = 0;
    GdkModifierType modifiers {};
    // The accelerator is only drawn by the item's GtkAccelLabel child. "<Control>n" must come back
    // as key n with the control mask and nothing more.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(file[0]))), &key, &modifiers);
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_n));
    EXPECT_EQ(modifiers, GDK_CONTROL_MASK);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(file[1]));
    EXPECT_FALSE(gtk_widget_get_sensitive(file[2]));

    auto view = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[1])));
    // Setting `checked` to true produced a check item that starts out marked.
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(view[0]));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(view[0])));
    // Shown, never bound: no accelerator group reaches the window, so every key stays with the page.
    EXPECT_EQ(gtk_accel_groups_from_object(G_OBJECT(host.window)), nullptr);

    // A click reports the id and leaves the mark as the page set it, until the page changes it.
    gtk_menu_item_activate(GTK_MENU_ITEM(view[0]));
    // The click reports the item's id and nothing more. The next line checks that the mark is
    // still true, so the bar does not change it on its own.
    EXPECT_THAT(clicks, ::testing::ElementsAre("view.typewriter"));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(view[0])));
    // Items are found by id, so set_checked, set_enabled and set_text reach the same widgets the
    // tests indexed above.
    menu.set_checked("view.typewriter", false);
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(view[0])));
    menu.set_enabled("note.pin", true);
    EXPECT_TRUE(gtk_widget_get_sensitive(file[2]));
    menu.set_text("zoom.in", "放大");
    EXPECT_EQ(text_of(view[1]), "放大");
    // file[2] became sensitive at the set_enabled call, so activating it now reports "note.pin"
    // after the earlier "view.typewriter".
    gtk_menu_item_activate(GTK_MENU_ITEM(file[2]));
    EXPECT_THAT(clicks, ::testing::ElementsAre("view.typewriter", "note.pin"));

    // A second tree replaces the first in the same place.
    ASSERT_TRUE(menu.show({ submenu("文件", { action("note.new", "新建笔记") }) }, [](std::string const&) {}));
    // The box still holds two children after the second show(), so the new bar took the old one's
    // place instead of being added next to it.
    boxed = children(host.box);
    ASSERT_EQ(boxed.size(), 2u);
    EXPECT_EQ(text_of(children(menu.bar())[0]), "文件");
}

TEST(AppMenuBar, RefusesAWindowWithoutAPlaceForIt)
{
    // A bare window with no content box published under the key the bar looks for.
    GtkWidget* bare = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk::GtkAppMenuBar menu([&] { return GTK_WINDOW(bare); }, [] { return static_cast<WebKitWebView*>(nullptr); });
    // show() returns false even for an empty tree, because there is nowhere to put the bar.
    EXPECT_FALSE(menu.show({}, [](std::string const&) {}));
    gtk_widget_destroy(bare);
}

}
}
