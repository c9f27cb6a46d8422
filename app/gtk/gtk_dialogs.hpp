#pragma once

// The toolkit's own file panels (GtkFileChooserNative, so a portal serves
// them where there is one), modal to the main window.

#include "app/gtk/gtk_bridge.hpp"
#include "app/platform/dialogs.hpp"

namespace qm::app::gtk {

class GtkDialogs final : public DialogService {
public:
    explicit GtkDialogs(GtkWebViews& web_views)
        : m_web_views(web_views)
    {
    }

    void save(SaveRequest const& request, OneshotSender<DialogAnswer> answer) override;
    void choose_folder(FolderRequest const& request, OneshotSender<DialogAnswer> answer) override;

private:
    GtkWebViews& m_web_views;
};

}
