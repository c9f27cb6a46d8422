#pragma once

#ifndef QM_PLATFORM_LINUX
#error "the Linux services sit above the host: link quillmere_platform_linux"
#endif

#include "app/platform/user_folders.hpp"

namespace qm::app {

// The xdg-user-dirs folders as GLib reads them (user-dirs.dirs, once per
// process).
class XdgUserFolders final : public UserFolders {
public:
    std::optional<std::string> desktop() override;
    std::optional<std::string> downloads() override;
};

}
