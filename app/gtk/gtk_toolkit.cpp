/*
 * Implements the clipboard, the title-bar preference and the process's main loop over GTK and
 * GLib. Writing offers HTML and text targets whose data lives in a heap Offered, which GTK hands
 * to the getter and frees through the clear callback. Reading is asynchronous. Each answer
 * callable is moved to the heap and passed as callback data, then taken back into a unique_ptr in
 * the callback, so it is called once and freed. GtkProcess runs its own GMainLoop: request_exit
 * posts the quit onto the main-thread queue, and run closes that queue once the loop returns.
 */
#include "app/gtk/gtk_toolkit.hpp"

#include <cstdio>
#include <memory>
#include <unistd.h>

#include <gtk/gtk.h>

#include "app/gtk/titlebar_setting.hpp"

namespace qm::app::gtk {

namespace {

// Info numbers attached to the targets so give_flavour can tell which format is asked for; all
// text targets share Text.
enum Flavour : guint {
    Html = 1,
    Text = 2,
};

struct Offered {
    std::string html;
    std::string text;
};

void give_flavour(GtkClipboard*, GtkSelectionData* selection, guint flavour, gpointer data)
{
    auto* offered = static_cast<Offered*>(data);
    // Format 8 marks the data as bytes, with length the HTML's byte count; any flavour other than
    // Html is answered as text, which GTK converts to the requested text target.
    if (flavour == Html) {
        gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
            reinterpret_cast<guchar const*>(offered->html.data()), static_cast<gint>(offered->html.size()));
    } else {
        gtk_selection_data_set_text(selection, offered->text.data(), static_cast<gint>(offered->text.size()));
    }
}

void release_offered(GtkClipboard*, gpointer data)
{
    delete static_cast<Offered*>(data);
}

}

tl::expected<int64_t, std::string> GtkClipboardWriter::write_html(std::string const& html, std::string const& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
        return tl::unexpected(std::string("writeObjects returned NO"));
    // gtk_clipboard_set_with_data copies the target table, so both the table and the list are
    // freed right after the call.
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, Html);
    gtk_target_list_add_text_targets(list, Text);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    // Copies of both strings, owned by GTK after a successful set and freed by release_offered
    // when the selection is replaced or lost.
    auto* offered = new Offered { html, text };
    gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), give_flavour, release_offered, offered);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!taken) {
        // GTK ignores the callbacks of a failed set: the data is still ours.
        delete offered;
        return tl::unexpected(std::string("writeObjects returned NO"));
    }
    // Null targets with a count of 0 let a clipboard manager store every offered target.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    // X11 selections have no change count.
    return 0;
}

namespace {

void give_text(GtkClipboard*, gchar const* text, gpointer data)
{
    // Taking the callable back into a unique_ptr frees it when this callback returns, after it has
    // answered.
    std::unique_ptr<ClipboardReader::TextAnswer> answer(static_cast<ClipboardReader::TextAnswer*>(data));
    (*answer)(text ? std::optional<std::string>(text) : std::nullopt);
}

}

void GtkClipboardReader::request_text(TextAnswer answer)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Without a clipboard the answer is given at once, from inside the call.
    if (!clipboard) {
        answer(std::nullopt);
        return;
    }
    // GTK calls back exactly once, with NULL when there is no text.
    gtk_clipboard_request_text(clipboard, give_text, new TextAnswer(std::move(answer)));
}

bool GtkClipboardReader::offers_picture_only()
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // These waits block until the owner replies; the result is true only when an image is offered
    // and text is not.
    return clipboard && gtk_clipboard_wait_is_image_available(clipboard) && !gtk_clipboard_wait_is_text_available(clipboard);
}

namespace {

void give_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data)
{
    std::unique_ptr<ClipboardReader::PictureAnswer> answer(static_cast<ClipboardReader::PictureAnswer*>(data));
    gchar* buffer = nullptr;
    gsize size = 0;
    // A missing image or a failed PNG encode answers nullopt; either way the unique_ptr frees the
    // callable.
    if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
        (*answer)(std::nullopt);
        return;
    }
    ClipboardReader::Picture picture { "image/png", std::string(buffer, size) };
    g_free(buffer);
    (*answer)(std::move(picture));
}

void give_png(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data)
{
    gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    // A length of 0 or -1 means no image/png was offered. The callable is taken only on success;
    // otherwise the same pointer passes on to give_image, which frees it.
    if (length > 0) {
        std::unique_ptr<ClipboardReader::PictureAnswer> answer(static_cast<ClipboardReader::PictureAnswer*>(data));
        auto const* bytes = reinterpret_cast<char const*>(gtk_selection_data_get_data(selection));
        (*answer)(ClipboardReader::Picture { "image/png", std::string(bytes, static_cast<size_t>(length)) });
        return;
    }
    // Not offered as PNG: GdkPixbuf reads what is offered and writes PNG.
    gtk_clipboard_request_image(clipboard, give_image, data);
}

}

void GtkClipboardReader::request_picture(PictureAnswer answer)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) {
        answer(std::nullopt);
        return;
    }
    // PNG is asked for first so PNG data passes through unchanged; give_png falls back to a pixbuf
    // conversion.
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("image/png"), give_png, new PictureAnswer(std::move(answer)));
}

TitlebarAction GtkDesktopPreferences::titlebar_double_click()
{
    GtkSettings* settings = gtk_settings_get_default();
    // With no settings object the conversion is still called, with nullopt, so it gives its own
    // default.
    if (!settings)
        return titlebar_action_from_gtk(std::nullopt);
    // g_autofree frees the string g_object_get returns once `value` leaves scope.
    g_autofree gchar* value = nullptr;
    g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
    return titlebar_action_from_gtk(value ? std::optional<std::string_view>(value) : std::nullopt);
}

GtkProcess::GtkProcess(GtkMainThread& main)
    : m_main(main)
    , m_loop(g_main_loop_new(nullptr, FALSE))
{
}

GtkProcess::~GtkProcess()
{
    g_main_loop_unref(m_loop);
}

int GtkProcess::run()
{
    g_main_loop_run(m_loop);
    // The queue is closed only after the loop has returned; m_code stays 0 unless request_exit's
    // task ran.
    m_main.close();
    return m_code;
}

bool GtkProcess::request_exit(int code)
{
    // The exit code and the quit are applied from inside the loop; a false return means the post
    // was not queued.
    return m_main.post([this, code] {
        m_code = code;
        g_main_loop_quit(m_loop);
    });
}

void GtkProcess::exit_now(int code)
{
    // _exit skips stdio flushing and static destructors, so standard error is flushed by hand
    // first.
    std::fflush(stderr);
    ::_exit(code);
}

}
