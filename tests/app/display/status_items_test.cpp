// The status-bar item's menu in GTK: texts, the separator, and the capture
// shortcut drawn beside its entry. Runs under tools/with-display.sh, where no
// StatusNotifierWatcher runs: the item is a tray icon.

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "app/gtk/gtk_bridge.hpp"
#include "app/gtk/gtk_main_thread.hpp"
#include "app/gtk/gtk_tray.hpp"

namespace qm::app::test {
namespace {

// One row of the status menu as a user sees it. Separators and rows without an accelerator label
// keep empty text and key 0.
struct Shown {
    std::string text;
    guint key = 0;
    GdkModifierType modifiers {};
    bool separator = false;
};

// Walks the menu's children in order. For each row it records whether it is a separator and, when
// the row's child is a GtkAccelLabel, its displayed text and accelerator.
std::vector<Shown> shown(GtkWidget* menu)
{
    std::vector<Shown> out;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) {
        Shown entry;
        auto* item = GTK_WIDGET(child->data);
        entry.separator = GTK_IS_SEPARATOR_MENU_ITEM(item);
        GtkWidget* label = entry.separator ? nullptr : gtk_bin_get_child(GTK_BIN(item));
        if (label && GTK_IS_ACCEL_LABEL(label)) {
            entry.text = gtk_label_get_text(GTK_LABEL(label));
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &entry.key, &entry.modifiers);
        }
        out.push_back(entry);
    }
    return out;
}

TEST(StatusItems, TheMenuShowsTheShortcutGtkCanReadAndNoOther)
{
    gtk::GtkMainThread main;
    gtk::GtkWebViews web_views { main };
    // The icon folder is passed as an error value; this test reads only the menu and never the
    // icon.
    gtk::GtkStatusItems items(web_views, tl::unexpected(std::string("no icon folder in this test")));
    StatusItemOptions options;
    options.id = "quillmere";
    ASSERT_TRUE(items.create(std::move(options)));
    // menu() yields null for an item whose menu was never set.
    EXPECT_FALSE(items.menu("quillmere")) << "no menu before the labels";

    // Four entries are given. "Ctrl+Shift+K" must parse to key k with control and shift, "open"
    // has no shortcut, the separator has no id or text, and "Hyper+Q" must show no key at all.
    ASSERT_TRUE(items.set_menu("quillmere", {
        { MenuEntry::Kind::Item, "capture", "New Capture", "Ctrl+Shift+K" },
        { MenuEntry::Kind::Item, "open", "Open Quillmere", std::nullopt },
        { MenuEntry::Kind::Separator, {}, {}, std::nullopt },
        { MenuEntry::Kind::Item, "quit", "Quit Quillmere", "Hyper+Q" },
    }));
    auto entries = shown(items.menu("quillmere"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "New Capture");
    // The key comes back as lowercase k even though the text names K, with shift carried in the
    // modifiers.
    EXPECT_EQ(entries[0].key, static_cast<guint>(GDK_KEY_k));
    EXPECT_EQ(entries[0].modifiers, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_EQ(entries[1].text, "Open Quillmere");
    EXPECT_EQ(entries[1].key, 0u);
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(entries[3].text, "Quit Quillmere");
    EXPECT_EQ(entries[3].key, 0u) << "a text GTK cannot read shows nothing";

    // A rebuild replaces the whole menu.
    ASSERT_TRUE(items.set_menu("quillmere", { { MenuEntry::Kind::Item, "capture", "新速记", "Alt+Space" } }));
    entries = shown(items.menu("quillmere"));
    // The rebuilt menu holds one row, so nothing from the four-row menu remains.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "新速记");
    EXPECT_EQ(entries[0].key, static_cast<guint>(GDK_KEY_space));
    EXPECT_EQ(entries[0].modifiers, GDK_MOD1_MASK);
    // set_menu on an id that was never created returns false.
    EXPECT_FALSE(items.set_menu("elsewhere", {}));
}

}
}
