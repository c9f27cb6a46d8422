/*
 * Answers the desktop and downloads folders from GLib's user special directories; each is nullopt
 * when GLib has no path for that folder.
 */
#include "app/platform/linux/user_folders.hpp"

#include <glib.h>

namespace qm::app {

namespace {

std::optional<std::string> special_folder(GUserDirectory which)
{
    char const* path = g_get_user_special_dir(which);
    if (!path)
        return std::nullopt;
    return std::string(path);
}

}

std::optional<std::string> XdgUserFolders::desktop()
{
    return special_folder(G_USER_DIRECTORY_DESKTOP);
}

std::optional<std::string> XdgUserFolders::downloads()
{
    return special_folder(G_USER_DIRECTORY_DOWNLOAD);
}

}
