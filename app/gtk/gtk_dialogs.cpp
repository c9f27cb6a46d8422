/*
 * Opens GTK native file choosers for saving a file or picking a folder, modal to the main window,
 * and delivers the outcome through a one-shot channel. Each public method builds a chooser with
 * the action it needs. show() then sets the common options, moves the answer into a heap Pending
 * tied to the "response" signal, and shows the chooser. on_response takes that Pending back and
 * answers in one of three ways: an empty optional for anything but accept, the local path on
 * accept, or an error when the chosen location has no local path. It then destroys and releases
 * the chooser.
 */
#include "app/gtk/gtk_dialogs.hpp"

#include <memory>

#include <gtk/gtk.h>

namespace qm::app::gtk {

namespace {

struct Pending {
    OneshotSender<DialogAnswer> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Ownership returns here, so the Pending is freed when the handler returns, after its answer
    // has been sent.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    if (response != GTK_RESPONSE_ACCEPT) {
        // Cancel, Escape and a closed panel (DELETE_EVENT) alike.
        pending->answer.send(std::optional<std::string>());
    } else {
        g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        // g_file_get_path gives null for a location with no local path, which becomes the error
        // below rather than an empty answer, so the caller can tell a failure from a cancel.
        g_autofree char* path = file ? g_file_get_path(file) : nullptr;
        if (path)
            pending->answer.send(std::optional<std::string>(path));
        else
            pending->answer.send(tl::unexpected(std::string("the chosen location is not a local folder")));
    }
    gtk_native_dialog_destroy(dialog);
    // Drops the reference gtk_file_chooser_native_new returned; nothing else keeps the chooser.
    g_object_unref(dialog);
}

void show(GtkFileChooserNative* chooser, std::optional<std::string> const& start_folder, OneshotSender<DialogAnswer> answer)
{
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    if (start_folder)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_folder->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // On the heap because the answer must outlive this call; on_response deletes it.
    auto* pending = new Pending { std::move(answer) };
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}

void GtkDialogs::save(SaveRequest const& request, OneshotSender<DialogAnswer> answer)
{
    auto* chooser = gtk_file_chooser_native_new(nullptr, m_web_views.window("main"), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    // When request.replaces is set, GTK asks before a name that already exists is chosen.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), request.replaces);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.proposed_name.c_str());
    if (request.filter) {
        auto* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter->name.c_str());
        gtk_file_filter_add_pattern(filter, request.filter->pattern.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    show(chooser, request.start_folder, std::move(answer));
}

void GtkDialogs::choose_folder(FolderRequest const& request, OneshotSender<DialogAnswer> answer)
{
    auto* chooser = gtk_file_chooser_native_new(nullptr, m_web_views.window("main"), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    show(chooser, request.start_folder, std::move(answer));
}

}
